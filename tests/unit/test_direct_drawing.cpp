// The shapes laid straight onto pixel memory, and laid as coverage on a compositing
// sink (what the X server does with them), against the same calls drawn as Cairo
// paths, over a whole pass of the show; and the unused byte of every pixel word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/dizirar8.h"
#include "app/leaf_pol.h"
#include "platform/painter/coverage.h"
#include "platform/painter/painter.h"
#include "platform/painter/presenter.h"
#include "platform/virtual/virtual_host.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

// A painter on its own memory, with the show's captions.
struct Picture : Surface {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Painter painter;

    Picture(int w, int h, bool paths_only) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
        EXPECT_TRUE(painter.retarget(pixels.data(), w, h, w * 4));
        painter.set_paths_only(paths_only);
        const WindowDesign& design = DiziRar8::design();
        painter.set_labels(design.labels, design.label_font);
    }
    void draw(const DrawCall& call) override { painter.draw(call); }
    const std::vector<std::uint32_t>& done() {
        painter.flush();
        return pixels;
    }
};

// A display server that composites, in memory: each lay and each kept mask laid over
// the pixels in its colour as the server's compositing rounds it.
struct Compositor : CoverageSink {
    int width, height;
    std::vector<std::uint32_t> pixels;
    std::vector<std::vector<std::uint8_t>> kept;
    std::vector<int> kept_width;
    int lays = 0, kept_lays = 0;

    Compositor(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    void blend(const std::uint8_t* coverage, int stride, int x, int y, int w, int h, Rgb color) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const int px = x + i, py = y + j;
                ASSERT_TRUE(px >= 0 && py >= 0 && px < width && py < height)
                    << "laid outside at " << px << "," << py;
                std::uint32_t& p = pixels[static_cast<std::size_t>(py) * width + px];
                p = mix_pixel(p, color, coverage[static_cast<std::ptrdiff_t>(j) * stride + i]);
            }
        }
    }
    void fill(const Rect& a, Rgb color) override {
        for (int y = a.y; y < a.bottom(); ++y)
            for (int x = a.x; x < a.right(); ++x)
                pixels[static_cast<std::size_t>(y) * width + x] = opaque(color);
    }
    void lay(const std::uint8_t* coverage, int stride, const Rect& a, Rgb color) override {
        EXPECT_LE(std::max(a.width, a.height), kLayMost);
        ++lays;
        blend(coverage, stride, a.x, a.y, a.width, a.height, color);
    }
    void keep(std::uint32_t id, const std::uint8_t* coverage, int w, int h) override {
        if (kept.size() < id) kept.resize(id), kept_width.resize(id);
        kept[id - 1].assign(coverage, coverage + static_cast<std::ptrdiff_t>(w) * h);
        kept_width[id - 1] = w;
    }
    void lay_kept(std::uint32_t id, const Rect& part, int x, int y, Rgb color) override {
        ASSERT_TRUE(id >= 1 && id <= kept.size() && !kept[id - 1].empty()) << "mask " << id << " never kept";
        ++kept_lays;
        const int w = kept_width[id - 1];
        blend(kept[id - 1].data() + static_cast<std::ptrdiff_t>(part.y) * w + part.x, w, x + part.x,
              y + part.y, part.width, part.height, color);
    }
    void forget() override { kept.clear(), kept_width.clear(); }
};

// A painter laying its shapes on a Compositor, with the show's captions.
struct Composited : Surface {
    Compositor server;
    Painter painter;

    Composited(int w, int h) : server(w, h) {
        EXPECT_TRUE(painter.retarget(server, w, h));
        const WindowDesign& design = DiziRar8::design();
        painter.set_labels(design.labels, design.label_font);
    }
    void draw(const DrawCall& call) override { painter.draw(call); }
};

// Runs the show until its first Pause on `surface`: one whole pass.
void one_pass(Surface& surface) {
    VirtualHost host(VirtualHost::Options{.close_after_pauses = 1});
    host.set_canvas(&surface);
    run_show(host);
}

struct Difference {
    int worst = 0;        // largest channel difference, 0..255
    double mean = 0;      // per pixel, of the largest channel difference
    double past_one = 0;  // share of pixels more than 1 % apart in some channel
};

Difference compare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    Difference d;
    long long total = 0, far = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(static_cast<int>(a[i] >> shift & 0xff) -
                                           static_cast<int>(b[i] >> shift & 0xff)));
        total += most;
        if (most * 100 > 255) ++far;
        d.worst = std::max(d.worst, most);
    }
    d.mean = static_cast<double>(total) / static_cast<double>(a.size());
    d.past_one = static_cast<double>(far) / static_cast<double>(a.size());
    return d;
}

TEST(DirectDrawing, WholePassLooksLikeCairosPaths) {
    // Edges come out a little different (Cairo samples its edges, the direct shapes work
    // them out, the dotted outlines' masks are placed to an eighth of a pixel), so
    // pixels on an edge may differ by a small part of their coverage; a shape misplaced
    // by a pixel, or a wrong colour, differs by far more and on many.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Picture direct(width, height, false), paths(width, height, true);
        one_pass(direct);
        one_pass(paths);
        const Difference d = compare(direct.done(), paths.done());
        std::printf("%dx%d: worst %d, mean %.4f, past 1%% %.5f\n", width, height, d.worst, d.mean,
                    d.past_one);
        // Cairo's circles are polygons a tenth of a pixel inside the true circle; where a
        // petal is drawn twice over the same place the edge's difference counts twice.
        EXPECT_LE(d.worst, 128);
        EXPECT_LT(d.mean, 0.6);
        EXPECT_LT(d.past_one, 0.08);
    }
}

TEST(DirectDrawing, WholePassCompositedLooksLikeCairosPathsAndTheDirectShapes) {
    // The same shapes as coverage, composited: as close to Cairo's paths as those laid
    // straight onto memory are, and closer still to these, whose edges they share.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Composited composited(width, height);
        Picture direct(width, height, false), paths(width, height, true);
        one_pass(composited);
        one_pass(direct);
        one_pass(paths);
        const Difference d = compare(composited.server.pixels, paths.done());
        const Difference near = compare(composited.server.pixels, direct.done());
        std::printf(
            "%dx%d: against the paths worst %d, mean %.4f, past 1%% %.5f; against the direct shapes "
            "worst %d, mean %.4f; %d lays, %d of kept masks, %zu masks kept\n",
            width, height, d.worst, d.mean, d.past_one, near.worst, near.mean, composited.server.lays,
            composited.server.kept_lays, composited.server.kept.size());
        EXPECT_LE(d.worst, 128);
        EXPECT_LT(d.mean, 0.6);
        EXPECT_LT(d.past_one, 0.08);
        // The same coverage blended as the compositor rounds it: the very same pixels.
        EXPECT_EQ(near.worst, 0);
        // Discs and dotted outlines are laid from masks kept on the server.
        EXPECT_GT(composited.server.kept_lays, composited.server.lays);
    }
}

TEST(DirectDrawing, PainterMovedOntoASinkLaysWhatAFreshOneLays) {
    // The masks a painter made for its last target are no use on a sink: those made for
    // memory hold no number there, and another sink's numbers (or this one's, which the
    // move makes it forget) name masks it does not hold. At the same size the masks'
    // scale stays, so nothing else lets go of them.
    const int width = 640, height = 480;
    Composited fresh(width, height);
    one_pass(fresh);
    enum class Before { Memory, AnotherSink, ThisSink };
    for (const Before before : {Before::Memory, Before::AnotherSink, Before::ThisSink}) {
        SCOPED_TRACE(testing::Message() << "before: " << static_cast<int>(before));
        struct Drawn : Surface {
            Painter painter;
            void draw(const DrawCall& call) override { painter.draw(call); }
        } drawn;
        const WindowDesign& design = DiziRar8::design();
        drawn.painter.set_labels(design.labels, design.label_font);
        std::vector<std::uint32_t> memory(static_cast<std::size_t>(width) * height);
        Compositor another(width, height), server(width, height);
        if (before == Before::Memory) {
            ASSERT_TRUE(drawn.painter.retarget(memory.data(), width, height, width * 4));
        }
        if (before == Before::AnotherSink) {
            ASSERT_TRUE(drawn.painter.retarget(another, width, height));
        }
        if (before == Before::ThisSink) {
            ASSERT_TRUE(drawn.painter.retarget(server, width, height));
        }
        one_pass(drawn);
        ASSERT_TRUE(drawn.painter.retarget(server, width, height));
        std::fill(server.pixels.begin(), server.pixels.end(), 0u);
        one_pass(drawn);
        const Difference d = compare(server.pixels, fresh.server.pixels);
        EXPECT_EQ(d.worst, 0) << "mean " << d.mean << ", past 1% " << d.past_one;
        EXPECT_GT(server.kept_lays, 0);
    }
}

TEST(DirectDrawing, DottedOutlinesFollowCairosDots) {
    // The dotted outlines' masks are worked out by the painter, not filled by Cairo:
    // with centres on the masks' own positions, each dot must cover what Cairo's dot of
    // the same shape covers, up to the small part of an edge pixel that Cairo's sampling
    // leaves. A dot out of place, or going round the wrong way, differs fully.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Picture direct(width, height, false), paths(width, height, true);
        for (Picture* p : {&direct, &paths}) {
            p->painter.set_labels({}, LabelFont{});
            p->draw(DrawCall::clear(0x000000));
            int i = 0;
            for (const float r : {4.0f, 6.0f, 7.0f, 9.0f, 12.0f}) {
                for (int k = 0; k < 8; ++k, ++i) {
                    const auto x = static_cast<float>(-290 + 36 * (i % 16)),
                               y = static_cast<float>(200 - 36 * (i / 16));
                    p->draw(DrawCall::circle(x, y, r, Pen{0xffffff, 1, kDotted}, std::nullopt));
                }
            }
        }
        const std::vector<std::uint32_t>&a = direct.done(), &b = paths.done();
        int worst = 0;
        long long total = 0, inked = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const int ga = static_cast<int>(a[k] >> 8 & 0xff), gb = static_cast<int>(b[k] >> 8 & 0xff);
            if (ga == 0 && gb == 0) continue;
            ++inked;
            total += std::abs(ga - gb);
            worst = std::max(worst, std::abs(ga - gb));
        }
        const double mean = static_cast<double>(total) / static_cast<double>(std::max(1LL, inked));
        std::printf("%dx%d: dots worst %d, mean %.3f over %lld pixels\n", width, height, worst, mean, inked);
        EXPECT_GT(inked, 1000);
        EXPECT_LE(worst, 32);
        EXPECT_LT(mean, 4.0);
    }
}

TEST(DirectDrawing, ChangedAreasHoldEveryChangeAndStayApart) {
    // What a push sends: every changed pixel in some area, no two areas overlapping or
    // touching (those are joined), and shapes far apart sent apart, not as the box
    // around them all.
    const int width = 1920, height = 1080;
    const struct {
        const char* name;
        std::vector<DrawCall> calls;
        std::size_t areas;  // how many come out
    } cases[] = {
        {"two strokes far apart",
         {DrawCall::line(-300, 200, -280, 180, Pen{0x808000}),
          DrawCall::line(280, -200, 300, -180, Pen{0x808000})},
         2},
        {"a leaf on its stem",
         {DrawCall::line(0, 0, 20, 0, Pen{0x808000}),
          DrawCall::circle(20, 0, 6, Pen{0x808000, 1, kDotted}, 0x008000)},
         1},
        {"areas that come to touch one by one",
         {DrawCall::circle(-100, 0, 6, Pen{0}, 0xff0000), DrawCall::circle(100, 0, 6, Pen{0}, 0xff0000),
          DrawCall::line(-100, 0, 100, 0, Pen{0x0000ff, 3})},
         1},
        {"a ring of small hearts' strokes and petals",
         {DrawCall::line(-200, 100, -190, 110, Pen{0xff0000, 2}),
          DrawCall::circle(0, 150, 7, Pen{0, 1, kDotted}, 0xffff00),
          DrawCall::line(200, 100, 190, 110, Pen{0xff0000, 2}), DrawCall::point(0, -200, 0xff0000)},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(width, height, false);
        picture.draw(DrawCall::clear(0x008080));
        picture.painter.take_dirty();
        const std::vector<std::uint32_t> before = picture.done();
        for (const DrawCall& call : c.calls) picture.draw(call);
        std::vector<Rect> areas;
        picture.painter.take_dirty_areas(areas);
        const std::vector<std::uint32_t>& after = picture.done();
        EXPECT_EQ(areas.size(), c.areas);
        for (std::size_t i = 0; i < areas.size(); ++i) {
            for (std::size_t j = i + 1; j < areas.size(); ++j) {
                const Rect& a = areas[i];
                const Rect& b = areas[j];
                EXPECT_FALSE(a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom())
                    << "areas " << i << " and " << j << " meet";
            }
        }
        int outside = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t k = static_cast<std::size_t>(y) * width + x;
                if (before[k] == after[k]) continue;
                const bool held = std::any_of(areas.begin(), areas.end(), [&](const Rect& r) {
                    return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
                });
                if (!held) ++outside;
            }
        }
        EXPECT_EQ(outside, 0) << "changed pixels in no area";
    }
}

TEST(DirectDrawing, StampsCountNoMoreThanTheyChange) {
    // A stamped disc or dotted outline counts the box of the pixels it changed, not
    // the square its mask was made in: a push carries no more than that.
    const struct {
        const char* name;
        DrawCall call;
    } cases[] = {
        {"a petal", DrawCall::circle(-40.3f, 20.7f, 9, Pen{0xffffff, 1, kDotted}, 0xffffff)},
        {"a dotted outline", DrawCall::circle(33.1f, -12.4f, 9, Pen{0xffffff, 1, kDotted}, std::nullopt)},
        {"a flower's centre", DrawCall::circle(0.5f, 0.25f, 4, Pen{0xffffff, 1, kDotted}, 0xffffff)},
    };
    for (const auto& c : cases) {
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            Picture picture(width, height, false);
            picture.draw(DrawCall::clear(0x000000));
            picture.painter.take_dirty();
            const std::vector<std::uint32_t> before = picture.done();
            picture.draw(c.call);
            const Rect counted = picture.painter.take_dirty();
            const std::vector<std::uint32_t>& after = picture.done();
            Rect changed;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::size_t k = static_cast<std::size_t>(y) * width + x;
                    if (before[k] != after[k]) changed = bounding_box(changed, Rect{x, y, 1, 1});
                }
            EXPECT_FALSE(changed.empty());
            EXPECT_EQ(counted.x, changed.x);
            EXPECT_EQ(counted.y, changed.y);
            EXPECT_EQ(counted.width, changed.width);
            EXPECT_EQ(counted.height, changed.height);
        }
    }
}

// The show's own program has its labels' masks made by a child process, started for
// each batch: they are asked for all at once, and again only when the sink lost them
// or the scale changed, never at every clear.
TEST(DirectDrawing, LabelMasksAreAskedForInOneBatchAndOnlyWhenDue) {
    Composited composited(640, 480);
    std::vector<std::size_t> batches;
    composited.painter.set_text_rasteriser([&](std::span<const TextOrder> orders) {
        batches.push_back(orders.size());
        std::vector<TextMask> made;
        for (std::size_t i = 0; i < orders.size(); ++i)
            made.push_back(TextMask{std::vector<std::uint8_t>(6, 255), 3, 2, 0, 0});
        return made;
    });
    const std::size_t labels = DiziRar8::design().labels.size();
    ASSERT_GT(labels, 0u);
    const DrawCall clear{.kind = DrawCall::Kind::Clear, .pen = Pen{.color = 0x808080}};
    struct Step {
        const char* what;
        std::function<void()> before;
        std::vector<std::size_t> asked;
    };
    const Step steps[] = {
        {"the first clear", [] {}, {labels}},
        {"another clear", [] {}, {}},
        {"a clear after the sink lost its masks",
         [&] { ASSERT_TRUE(composited.painter.retarget(composited.server, 640, 480)); },
         {labels}},
        {"a clear at another scale",
         [&] { composited.painter.set_corners(-160.0, 120.0, 160.0, -120.0); },
         {labels}},
        {"a clear at that scale again", [] {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        batches.clear();
        step.before();
        const int kept_lays = composited.server.kept_lays;
        composited.draw(clear);
        EXPECT_EQ(batches, step.asked);
        EXPECT_EQ(composited.server.kept_lays - kept_lays, static_cast<int>(labels))
            << "not every label laid";
    }
}

TEST(DirectDrawing, EveryPixelWordCarriesAnOpaqueTopByte) {
    // Screenshot and screencast tools read the unused byte of the screen's pixels as
    // alpha: background, bands, strokes, stamps and captions must all leave 0xFF there,
    // whether laid down directly or drawn by Cairo.
    const auto count_holes = [](const std::uint32_t* pixels, std::size_t n) {
        return std::count_if(pixels, pixels + n, [](std::uint32_t p) { return p >> 24 != 0xff; });
    };
    {
        // A picture wider than its canvas, so that it has bands beside it.
        const int width = 1000, height = 480;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);  // all 0 to start
        Presenter presenter(kSystemWindowColor);
        const WindowDesign& design = DiziRar8::design();
        presenter.set_labels(design.labels, design.label_font);
        ASSERT_TRUE(presenter.retarget(pixels.data(), width, height, width * 4, Rect{180, 0, 640, 480}));
        VirtualHost host(VirtualHost::Options{.close_after_pauses = 1});
        host.set_canvas(&presenter);
        host.set_clock_listener([&](double, double) {
            presenter.take_changes();
            return true;
        });
        run_show(host);
        presenter.take_changes();
        EXPECT_EQ(count_holes(pixels.data(), pixels.size()), 0) << "the screen's picture";
    }
    for (const bool paths_only : {false, true}) {
        Picture picture(640, 480, paths_only);
        one_pass(picture);
        const auto& pixels = picture.done();
        EXPECT_EQ(count_holes(pixels.data(), pixels.size()), 0) << (paths_only ? "Cairo's paths" : "direct");
    }
}

}  // namespace
}  // namespace dizirar8
