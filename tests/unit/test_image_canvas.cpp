// The image canvas and the Cairo painter under it (the screen draws with the same
// painter): where the canvas lies in images of any shape, what the pens and shapes
// draw, the captions, the changed-area bookkeeping the screen presents from, and PNGs.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/dizirar8.h"
#include "app/leaf_pol.h"
#include "platform/painter/image_canvas.h"
#include "platform/painter/painter.h"
#include "platform/virtual/virtual_host.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

constexpr Rgb kWhite = 0xffffff;
constexpr Rgb kRed = 0xff0000;
constexpr Rgb kBlack = 0x000000;

int channel_distance(Rgb a, Rgb b) {
    return std::max({std::abs(red_of(a) - red_of(b)), std::abs(green_of(a) - green_of(b)),
                     std::abs(blue_of(a) - blue_of(b))});
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x1 < x0; }
};

// Where pixels close to `color` lie in the canvas.
Box box_of(const ImageCanvas& canvas, Rgb color, int tolerance = 40) {
    Box box;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (channel_distance(canvas.pixel(x, y), color) <= tolerance) box.add(x, y);
    return box;
}

TEST(ImageCanvas, PutsLogicalPointsWhereTheFittedCanvasHasThem) {
    // Expected device positions worked out by hand: one scale for both axes, centred.
    const struct {
        int width, height;
        float x, y;
        int device_x, device_y;
    } cases[] = {
        {640, 480, 0, 0, 320, 240},       {640, 480, -300, 220, 20, 20},
        {640, 480, 300, -220, 620, 460},  {1920, 1080, 0, 0, 960, 540},
        {1920, 1080, -300, 220, 285, 45}, {1920, 1080, 300, -220, 1635, 1035},
        {3840, 2160, -300, 220, 570, 90}, {3840, 2160, 300, -220, 3270, 2070},
        {600, 800, -300, 220, 19, 194},   {600, 800, 300, -220, 581, 606},
    };
    for (const auto& c : cases) {
        ImageCanvas canvas(c.width, c.height);
        canvas.draw(DrawCall::circle(c.x, c.y, 6, Pen{0x0000ff}, 0x00ff00));
        EXPECT_EQ(canvas.pixel(c.device_x, c.device_y), 0x00ff00u)
            << c.width << "x" << c.height << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST(ImageCanvas, DrawsPastTheCanvasIntoTheBandsBesideIt) {
    // At 1920 x 1080 the canvas spans device x 240..1680; x = -400 lies in the left band.
    ImageCanvas canvas(1920, 1080);
    canvas.draw(DrawCall::line(-400, 0, -340, 0, Pen{kBlack, 3}));
    EXPECT_EQ(canvas.pixel(100, 540), kBlack);
    EXPECT_EQ(canvas.pixel(190, 540), kBlack);
    EXPECT_EQ(canvas.pixel(100, 560), kWhite);
}

TEST(ImageCanvas, ClearFillsTheWholeImageAndBringsTheCaptionsBack) {
    const WindowDesign& design = DiziRar8::design();
    ImageCanvas canvas(1920, 1080, design.labels, design.label_font);
    canvas.draw(DrawCall::circle(0, 0, 100, Pen{kBlack, 3}, kRed));
    canvas.draw(DrawCall::clear(0x0000ff));
    for (const auto& [x, y] : {std::pair{0, 0}, {1919, 1079}, {960, 540}, {100, 900}, {1850, 20}})
        EXPECT_EQ(canvas.pixel(x, y), 0x0000ffu) << x << ", " << y;
    EXPECT_FALSE(box_of(canvas, kRed, 10).empty());
    EXPECT_FALSE(box_of(canvas, kBlack, 10).empty());
}

TEST(ImageCanvas, CaptionsSitAtTheirTwipPositionsFromTheCanvasCorner) {
    // Red at (225, 105) twips, black at (240, 120): 15 twips make one logical unit.
    const struct {
        int width, height;
        double scale, canvas_left, canvas_top;
    } cases[] = {{640, 480, 1.0, 0, 0}, {1920, 1080, 2.25, 240, 0}, {1280, 1440, 2.0, 0, 240}};
    double first_height = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const WindowDesign& design = DiziRar8::design();
        ImageCanvas canvas(c.width, c.height, design.labels, design.label_font);
        const Box red = box_of(canvas, kRed);
        const Box black = box_of(canvas, kBlack);
        ASSERT_FALSE(red.empty());
        ASSERT_FALSE(black.empty());
        // The ink starts a little inside the label's corner (side bearing, ascent gap).
        EXPECT_NEAR(red.x0, c.canvas_left + 15 * c.scale, 2 * c.scale + 1);
        EXPECT_NEAR(red.y0, c.canvas_top + 7 * c.scale, 4 * c.scale + 1);
        // Label1 lies one unit right of and below Label2; the red only peeks out.
        EXPECT_NEAR(black.x0 - red.x0, c.scale, 1.0);
        EXPECT_NEAR(black.y0 - red.y0, c.scale, 1.0);
        // A 13-pixel font at scale 1, growing with the scale.
        const double height = black.y1 - black.y0 + 1;
        if (first_height == 0) {
            first_height = height;
            EXPECT_GE(height, 9);
            EXPECT_LE(height, 16);
        } else {
            EXPECT_NEAR(height / first_height, c.scale, 0.2 * c.scale);
        }
        // Nothing else is drawn: the rest of the window is its white background.
        EXPECT_EQ(canvas.pixel(c.width - 1, c.height - 1), kWhite);
        EXPECT_EQ(canvas.pixel(c.width / 2, c.height / 2), kWhite);
    }
}

// Colour samples along device row `y` from x0 to x1.
std::vector<Rgb> row(const ImageCanvas& canvas, int y, int x0, int x1) {
    std::vector<Rgb> out;
    for (int x = x0; x <= x1; ++x) out.push_back(canvas.pixel(x, y));
    return out;
}

int inked_in_column(const ImageCanvas& canvas, int x) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y) n += canvas.pixel(x, y) != kWhite;
    return n;
}

// Runs of pen-coloured pixels separated by background ones.
int dots_in(const std::vector<Rgb>& samples, Rgb pen) {
    int dots = 0;
    bool inside = false;
    for (Rgb c : samples) {
        const bool inked = channel_distance(c, pen) < 128;
        if (inked && !inside) ++dots;
        inside = inked;
    }
    return dots;
}

TEST(ImageCanvas, PenWidthScalesAndOnlyThinPensDrawDotted) {
    const struct {
        int width, height;  // scale 2.25 or 4.5
        std::int16_t pen_width, style;
        int thickness_min, thickness_max;
        bool dotted;
    } cases[] = {
        {1920, 1080, 1, kSolid, 2, 5, false},  {1920, 1080, 2, kSolid, 4, 7, false},
        {1920, 1080, 3, kSolid, 6, 9, false},  {1920, 1080, 1, kDotted, 2, 5, true},
        {1920, 1080, 2, kDotted, 4, 7, false}, {1920, 1080, 3, kDotted, 6, 9, false},
        {3840, 2160, 1, kDotted, 4, 7, true},  {3840, 2160, 3, kSolid, 13, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, pen " + std::to_string(c.pen_width) + " style " +
                     std::to_string(c.style));
        ImageCanvas canvas(c.width, c.height);
        const double s = c.height / 480.0;  // both sizes are wider than 4:3
        const Rgb pen = 0x800000;
        canvas.draw(DrawCall::line(-100, 0, 100, 0, Pen{pen, c.pen_width, c.style}));
        // Across the line, in a column where a dotted pen may have a gap: the widest spot.
        int thickness = 0;
        for (int dx = 0; dx < 16; ++dx)
            thickness = std::max(thickness, inked_in_column(canvas, c.width / 2 + dx));
        EXPECT_GE(thickness, c.thickness_min);
        EXPECT_LE(thickness, c.thickness_max);
        // Along the line: a solid pen is one unbroken run; a dotted one a dot per three
        // units whatever the scale, so it looks the same on every screen.
        const auto along = row(canvas, c.height / 2, static_cast<int>(c.width / 2 - 95 * s),
                               static_cast<int>(c.width / 2 + 95 * s));
        if (c.dotted) {
            EXPECT_GE(dots_in(along, pen), 55);
            EXPECT_LE(dots_in(along, pen), 70);
        } else {
            EXPECT_EQ(dots_in(along, pen), 1);
            EXPECT_TRUE(std::all_of(along.begin(), along.end(), [&](Rgb p) { return p == pen; }));
        }
    }
}

TEST(ImageCanvas, CirclesHaveTheScaledRadiusAndAreFilledOnlyWhenAsked) {
    const struct {
        std::optional<Rgb> fill;
        Rgb centre;
    } cases[] = {{std::nullopt, kWhite}, {Rgb{0xffff00}, 0xffff00}};
    for (const auto& c : cases) {
        ImageCanvas canvas(1280, 960);  // scale 2, centre (640, 480)
        canvas.draw(DrawCall::circle(0, 0, 50, Pen{0x000080, 2}, c.fill));
        EXPECT_EQ(canvas.pixel(640, 480), c.centre);
        // The outline lies 100 device pixels out on every side; nothing at 50.
        EXPECT_EQ(canvas.pixel(740, 480), 0x000080u);
        EXPECT_EQ(canvas.pixel(540, 480), 0x000080u);
        EXPECT_EQ(canvas.pixel(640, 380), 0x000080u);
        EXPECT_EQ(canvas.pixel(640, 580), 0x000080u);
        EXPECT_EQ(canvas.pixel(690, 480), c.centre);
        EXPECT_EQ(canvas.pixel(745, 480), kWhite);
    }
}

TEST(ImageCanvas, PointCoversOneLogicalPixel) {
    const struct {
        int width, height, left, top, side;
    } cases[] = {{640, 480, 330, 230, 1}, {1280, 960, 660, 460, 2}, {1920, 1440, 990, 690, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ImageCanvas canvas(c.width, c.height);
        canvas.draw(DrawCall::point(10, 10, kRed));
        for (int y = c.top - 1; y <= c.top + c.side; ++y) {
            for (int x = c.left - 1; x <= c.left + c.side; ++x) {
                const bool inside = x >= c.left && x < c.left + c.side && y >= c.top && y < c.top + c.side;
                EXPECT_EQ(canvas.pixel(x, y), inside ? kRed : kWhite) << x << ", " << y;
            }
        }
    }
}

// The Screen Saver settings' little monitor is 152 x 112: a whole pass still shows the
// big heart in the middle over its white disc, on a palette background.
TEST(ImageCanvas, APassFitsThePreviewsLittleMonitor) {
    const WindowDesign& design = DiziRar8::design();
    ImageCanvas canvas(152, 112, design.labels, design.label_font);
    VirtualHost host(VirtualHost::Options{.seed = 3, .close_after_pauses = 1});
    host.set_canvas(&canvas);
    run_show(host);
    EXPECT_EQ(canvas.pixel(76, 56), kRed);
    long white = 0;
    std::map<Rgb, long> counts;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            ++counts[canvas.pixel(x, y)];
            if (canvas.pixel(x, y) == kWhite) ++white;
        }
    const Rgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                           })->first;
    bool in_palette = false;
    for (std::int16_t n = 0; n < 16; ++n) in_palette = in_palette || PaletteColor(n) == background;
    EXPECT_TRUE(in_palette) << std::hex << background;
    // Between the heart and the ring of 120 units, about 0.23 pixels to a unit.
    if (background != kWhite) {
        EXPECT_GT(white, 200);
    }
}

TEST(ImageCanvas, RejectsSizesAndPixelsOutsideTheImage) {
    EXPECT_THROW(ImageCanvas(0, 480), std::invalid_argument);
    EXPECT_THROW(ImageCanvas(640, -1), std::invalid_argument);
    ImageCanvas canvas(64, 48);
    EXPECT_EQ(canvas.width(), 64);
    EXPECT_EQ(canvas.height(), 48);
    EXPECT_THROW(canvas.pixel(64, 0), std::out_of_range);
    EXPECT_THROW(canvas.pixel(0, -1), std::out_of_range);
}

// A painter on plain memory, as the screen uses it on the window surface's pixels.
struct PainterOnMemory {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Painter painter;

    PainterOnMemory(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
        EXPECT_TRUE(painter.retarget(pixels.data(), w, h, w * 4));
        painter.draw(DrawCall::clear(kWhite));
        painter.take_dirty();
    }
    std::vector<std::uint32_t> snapshot() {
        painter.flush();
        std::vector<std::uint32_t> out = pixels;
        for (auto& p : out) p &= 0xffffff;
        return out;
    }
};

TEST(Painter, ChangedAreaCoversEveryPixelEachCallChanged) {
    // What the screen pushes to the display must include every changed pixel, and not
    // much more than that, for every primitive and pen.
    const struct {
        const char* name;
        void (*draw)(Surface&);
    } cases[] = {
        {"thin line", [](Surface& s) { s.draw(DrawCall::line(-50, 20, 80, -30, Pen{kBlack})); }},
        {"thick line",
         [](Surface& s) {
             s.draw(DrawCall::line(10, 10, 10, 90, Pen{kBlack, 3}));
         }},
        {"dotted line",
         [](Surface& s) {
             s.draw(DrawCall::line(-200, -100, 200, 100, Pen{kBlack, 1, kDotted}));
         }},
        {"zero-length line",
         [](Surface& s) {
             s.draw(DrawCall::line(30, 30, 30, 30, Pen{kBlack, 3}));
         }},
        {"filled circle",
         [](Surface& s) {
             s.draw(DrawCall::circle(-120, 60, 35, Pen{kBlack, 2}, kRed));
         }},
        {"dotted circle",
         [](Surface& s) {
             s.draw(DrawCall::circle(0, 0, 138, Pen{kBlack, 1, kDotted}, kWhite - 1));
         }},
        {"circle past the edge",
         [](Surface& s) {
             s.draw(DrawCall::circle(300, 230, 60, Pen{kBlack, 3}, kRed));
         }},
        {"leaf",
         [](Surface& s) {
             s.draw(DrawCall::circle(-33.3f, 17.71f, 6, Pen{kBlack, 1, kDotted}, kRed));
         }},
        {"petal between pixels",
         [](Surface& s) {
             s.draw(DrawCall::circle(100.9f, -60.45f, 9, Pen{kBlack, 1, kDotted}, 0x00ff00));
         }},
        {"point", [](Surface& s) { s.draw(DrawCall::point(-7, 3, kRed)); }},
        {"line in the band",
         [](Surface& s) {
             s.draw(DrawCall::line(-400, -200, -330, 200, Pen{kBlack, 2}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PainterOnMemory m(1920, 1080);
        const auto before = m.snapshot();
        c.draw(m.painter);
        const auto after = m.snapshot();
        const Rect dirty = m.painter.take_dirty();
        ASSERT_FALSE(dirty.empty());
        EXPECT_GE(dirty.x, 0);
        EXPECT_GE(dirty.y, 0);
        EXPECT_LE(dirty.right(), m.width);
        EXPECT_LE(dirty.bottom(), m.height);
        Box changed;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (before[y * m.width + x] != after[y * m.width + x]) changed.add(x, y);
        ASSERT_FALSE(changed.empty());
        EXPECT_LE(dirty.x, changed.x0);
        EXPECT_LE(dirty.y, changed.y0);
        EXPECT_GT(dirty.right(), changed.x1);
        EXPECT_GT(dirty.bottom(), changed.y1);
        EXPECT_GE(dirty.x, changed.x0 - 4);
        EXPECT_GE(dirty.y, changed.y0 - 4);
        EXPECT_LE(dirty.right(), changed.x1 + 1 + 4);
        EXPECT_LE(dirty.bottom(), changed.y1 + 1 + 4);
        // Taking the area resets it.
        EXPECT_TRUE(m.painter.take_dirty().empty());
    }
}

TEST(Painter, ChangedAreasAddUpAndClearChangesEverything) {
    PainterOnMemory m(640, 480);
    m.painter.draw(DrawCall::point(-300, 200, kRed));  // device (20, 40)
    m.painter.draw(DrawCall::point(300, -200, kRed));  // device (620, 440)
    const Rect both = m.painter.take_dirty();
    EXPECT_LE(both.x, 20);
    EXPECT_LE(both.y, 40);
    EXPECT_GE(both.right(), 621);
    EXPECT_GE(both.bottom(), 441);
    m.painter.draw(DrawCall::clear(0x00ff00));
    const Rect all = m.painter.take_dirty();
    EXPECT_EQ(all.x, 0);
    EXPECT_EQ(all.y, 0);
    EXPECT_EQ(all.right(), 640);
    EXPECT_EQ(all.bottom(), 480);
    EXPECT_EQ(m.painter.background(), 0x00ff00u);
}

TEST(Painter, RetargetingRefitsAndDetachedDrawingDoesNothing) {
    PainterOnMemory m(640, 480);
    m.painter.set_corners(-320, 240, 320, -240);
    EXPECT_DOUBLE_EQ(m.painter.fit().scale, 1.0);

    std::vector<std::uint32_t> bigger(1280 * 1080);
    ASSERT_TRUE(m.painter.retarget(bigger.data(), 1280, 1080, 1280 * 4));
    EXPECT_DOUBLE_EQ(m.painter.fit().scale, 2.0);
    EXPECT_DOUBLE_EQ(m.painter.fit().canvas_top(), 60.0);
    m.painter.draw(DrawCall::point(0, 0, kRed));
    m.painter.flush();
    EXPECT_EQ(bigger[540 * 1280 + 640] & 0xffffff, kRed);

    m.painter.detach();
    EXPECT_FALSE(m.painter.attached());
    const auto before = bigger;
    m.painter.draw(DrawCall::clear(kBlack));
    m.painter.draw(DrawCall::line(-100, -100, 100, 100, Pen{kBlack, 3}));
    m.painter.draw(DrawCall::circle(0, 0, 50, Pen{kBlack}, kBlack));
    m.painter.draw(DrawCall::point(1, 1, kBlack));
    EXPECT_EQ(bigger, before);
    EXPECT_TRUE(m.painter.take_dirty().empty());
    // The background asked for while detached is what the next target is cleared to.
    EXPECT_EQ(m.painter.background(), kBlack);

    // Memory Cairo cannot draw into (rows not 4-byte aligned) is refused, not drawn on.
    EXPECT_FALSE(m.painter.retarget(bigger.data(), 100, 100, 402));
    EXPECT_FALSE(m.painter.attached());
}

TEST(Painter, SmallCirclesLookTheSameOnMemoryAsDrawnThroughAContext) {
    // On plain memory the small circles of leaves and petals are stamped from masks;
    // through a context they are filled as paths. Both must give the same picture, on
    // any scale and wherever between pixels a centre falls.
    const auto draw = [](Surface& s) {
        s.draw(DrawCall::clear(0x008080));
        for (int i = 0; i < 60; ++i) {
            const float x = -280.0f + 9.37f * static_cast<float>(i),
                        y = 150.0f - 4.91f * static_cast<float>(i);
            s.draw(DrawCall::circle(x, y, 9, Pen{0x808000, 1, kDotted}, 0xff00ff));
            s.draw(DrawCall::circle(x + 3.3f, y - 40.0f, 6, Pen{kBlack, 1, kDotted}, 0x00ff00));
            s.draw(DrawCall::circle(x - 2.0f, y + 40.0f, 7, Pen{kRed, 1, kDotted}, std::nullopt));
        }
        // Again at exactly the same places, from the masks already made.
        s.draw(DrawCall::circle(-280.0f, 150.0f, 9, Pen{kBlack, 1, kDotted}, kRed));
        s.draw(DrawCall::circle(0, 0, -6, Pen{kBlack, 1, kDotted},
                                kRed));  // a negative radius counts as its size
    };
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        PainterOnMemory stamped(width, height);
        draw(stamped.painter);
        const auto from_masks = stamped.snapshot();

        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(image);
        Painter through_context;
        ASSERT_TRUE(through_context.retarget(cr, width, height));
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);  // as the painter sets its own
        draw(through_context);
        through_context.flush();
        const auto* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        double total = 0;
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto drawn =
                    *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffff;
                const int d = channel_distance(from_masks[static_cast<std::size_t>(y) * width + x], drawn);
                total += d;
                worst = std::max(worst, d);
            }
        }
        through_context.detach();
        cairo_destroy(cr);
        cairo_surface_destroy(image);
        // A centre moves by an eighth of a pixel at most: edge pixels differ by part of
        // their coverage, and nothing else does (one whole pixel off would differ fully).
        EXPECT_LE(worst, 128);
        EXPECT_LT(total / (static_cast<double>(width) * height), 0.6);
    }
}

class PngFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/dizirar8-png-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static std::vector<unsigned char> read_all(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void draw_something(ImageCanvas& canvas) {
        canvas.draw(DrawCall::clear(0x008080));
        canvas.draw(DrawCall::circle(0, 0, 138, Pen{0x808000}, kWhite));
        canvas.draw(DrawCall::line(-100, -50, 120, 80, Pen{kRed, 2, kDotted}));
        canvas.draw(DrawCall::circle(50, 50, 15, Pen{0x000080, 1, kDotted}, 0xff00ff));
        canvas.draw(DrawCall::point(120, 0, kRed));
    }

    std::filesystem::path m_dir;
};

TEST_F(PngFiles, TheSameDrawingGivesTheSameBytes) {
    ImageCanvas a(800, 600), b(800, 600), c(800, 600);
    draw_something(a);
    draw_something(b);
    draw_something(c);
    c.draw(DrawCall::point(0, 0, kBlack));
    ASSERT_EQ(a.write_png(m_dir / "a.png"), std::nullopt);
    ASSERT_EQ(b.write_png(m_dir / "b.png"), std::nullopt);
    ASSERT_EQ(c.write_png(m_dir / "c.png"), std::nullopt);
    const auto bytes = read_all(m_dir / "a.png");
    EXPECT_EQ(bytes, read_all(m_dir / "b.png"));
    EXPECT_NE(bytes, read_all(m_dir / "c.png"));

    // A PNG whose header states the canvas's size.
    ASSERT_GT(bytes.size(), 24u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    auto be32 = [&](int at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 600u);
}

TEST_F(PngFiles, SaysWhyAFileCannotBeWritten) {
    std::filesystem::create_directory(m_dir / "a_directory");
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {m_dir / "missing" / "x.png", "No such file or directory"},
        {m_dir / "a_directory", "Is a directory"},
    };
    ImageCanvas canvas(64, 48);
    for (const auto& c : cases) {
        const auto error = canvas.write_png(c.path);
        ASSERT_TRUE(error.has_value()) << c.path;
        EXPECT_NE(error->find(c.path.string()), std::string::npos) << *error;
        EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace dizirar8
