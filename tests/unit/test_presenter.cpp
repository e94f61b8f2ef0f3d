// The picture of the screen backends: drawing kept until a push, the whole picture
// drawn again into new memory at a new size, the background beside the canvas, and a
// switch to a second buffer that already holds the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/dizirar8.h"
#include "platform/painter/painter.h"
#include "platform/painter/presenter.h"
#include "printers.h"

namespace dizirar8 {
namespace {

constexpr Rgb kWhite = 0xffffff;
constexpr Rgb kTeal = 0x008080;

// A picture in memory of its own, as a backend's buffer.
struct Memory {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Memory(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0x123456) {}
    void* data() { return pixels.data(); }
    int stride() const { return width * 4; }
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xffffff; }
    std::vector<std::uint32_t> rgb() const {
        std::vector<std::uint32_t> out = pixels;
        for (auto& p : out) p &= 0xffffff;
        return out;
    }
};

struct ShowPresenter : Presenter {
    ShowPresenter() : Presenter(kWhite) {
        const WindowDesign& design = DiziRar8::design();
        set_labels(design.labels, design.label_font);
    }
};

// A piece of a pass: a vine's stem and leaf, a petal, a heart stroke, the ring's dot.
void draw_some(Surface& s) {
    s.draw(DrawCall::line(-100, -200, -98, -180, Pen{0x808000}));
    s.draw(DrawCall::circle(-90, -185, 6, Pen{0x808000, 1, kDotted}, 0x008000));
    s.draw(DrawCall::circle(40.3f, 12.7f, 9, Pen{0xff00ff, 1, kDotted}, 0xffff00));
    s.draw(DrawCall::line(0, 0, -58.4f, 45.0f, Pen{0xff0000, 3}));
    s.draw(DrawCall::point(120, 0, 0xff0000));
}

TEST(Presenter, DrawsNothingBeforeThePushThenWhatDrawingAtOnceGives) {
    Memory kept(960, 540), at_once(960, 540);
    ShowPresenter presenter;
    ASSERT_TRUE(presenter.retarget(kept.data(), 960, 540, kept.stride(), Rect{0, 0, 960, 540}));
    presenter.take_changes();

    Painter painter;
    const WindowDesign& design = DiziRar8::design();
    painter.set_labels(design.labels, design.label_font);
    ASSERT_TRUE(painter.retarget(at_once.data(), 960, 540, at_once.stride()));
    painter.draw(DrawCall::clear(kWhite));
    painter.take_dirty();

    const auto untouched = kept.pixels;
    draw_some(presenter);
    EXPECT_EQ(kept.pixels, untouched) << "drawn before the push";
    draw_some(painter);
    painter.flush();
    const Rect expected = painter.take_dirty();
    EXPECT_EQ(presenter.take_changes(), expected);
    EXPECT_EQ(kept.rgb(), at_once.rgb());
    EXPECT_TRUE(presenter.take_changes().empty()) << "nothing new since";
}

TEST(Presenter, DrawsTheWholePictureAgainAtANewSize) {
    // The picture so far at 1080p, then the screen grows to 4K: what shows there is what
    // drawing the same calls at 4K from the start shows, and what came before the last
    // clear stays gone.
    const struct {
        const char* name;
        int from_w, from_h, to_w, to_h;
    } cases[] = {{"grown", 1920, 1080, 3840, 2160},
                 {"shrunk to a preview", 1920, 1080, 320, 200},
                 {"turned", 1920, 1080, 1080, 1920}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memory before(c.from_w, c.from_h), after(c.to_w, c.to_h), fresh(c.to_w, c.to_h);
        ShowPresenter resized, drawn_at_new_size;
        ASSERT_TRUE(
            resized.retarget(before.data(), c.from_w, c.from_h, before.stride(), {0, 0, c.from_w, c.from_h}));
        ASSERT_TRUE(
            drawn_at_new_size.retarget(fresh.data(), c.to_w, c.to_h, fresh.stride(), {0, 0, c.to_w, c.to_h}));
        for (Presenter* p :
             {static_cast<Presenter*>(&resized), static_cast<Presenter*>(&drawn_at_new_size)}) {
            p->draw(DrawCall::circle(0, 0, 138, Pen{0x000000}, 0x000000));  // covered by the clear
            p->draw(DrawCall::clear(kTeal));
            draw_some(*p);
        }
        resized.take_changes();
        ASSERT_TRUE(resized.retarget(after.data(), c.to_w, c.to_h, after.stride(), {0, 0, c.to_w, c.to_h}));
        EXPECT_EQ(resized.take_changes(), (Rect{0, 0, c.to_w, c.to_h})) << "the whole picture changed";
        drawn_at_new_size.take_changes();
        EXPECT_EQ(after.rgb(), fresh.rgb());
        EXPECT_EQ(resized.picture().size(), 6u) << "the clear and what came after it";
    }
}

TEST(Presenter, FillsBesideTheCanvasWithTheBackground) {
    // Two monitors side by side: the canvas on the primary, 1280x1024 at the left of a
    // 3200x1080 picture; the rest shows the background, labels and drawing stay inside.
    Memory m(3200, 1080);
    ShowPresenter presenter;
    ASSERT_TRUE(presenter.retarget(m.data(), 3200, 1080, m.stride(), Rect{0, 0, 1280, 1024}));
    presenter.draw(DrawCall::clear(kTeal));
    presenter.draw(DrawCall::line(-320, 0, 320, 0, Pen{0xff0000, 3}));
    EXPECT_EQ(presenter.take_changes(), (Rect{0, 0, 3200, 1080}));
    for (const auto& [x, y] : {std::pair{1300, 500}, {3199, 0}, {3199, 1079}, {100, 1050}, {1279, 1079}}) {
        EXPECT_EQ(m.at(x, y), kTeal) << x << ", " << y;
    }
    EXPECT_EQ(m.at(640, 512), 0xff0000u) << "the canvas's centre";
    EXPECT_EQ(presenter.canvas(), (Rect{0, 0, 1280, 1024}));
    EXPECT_DOUBLE_EQ(presenter.fit().scale, 2.0);

    // A canvas reaching past the picture is clipped to it.
    ASSERT_TRUE(presenter.retarget(m.data(), 3200, 1080, m.stride(), Rect{2000, 0, 1920, 1200}));
    EXPECT_EQ(presenter.canvas(), (Rect{2000, 0, 1200, 1080}));
}

TEST(Presenter, MovesToASecondBufferWithoutDrawingItAgain) {
    // A backend with two buffers brings the free one up to date itself and moves the
    // presenter there: only what came since is drawn into it.
    Memory first(640, 480), second(640, 480), one_buffer(640, 480);
    ShowPresenter two, one;
    ASSERT_TRUE(two.retarget(first.data(), 640, 480, first.stride(), {0, 0, 640, 480}));
    ASSERT_TRUE(one.retarget(one_buffer.data(), 640, 480, one_buffer.stride(), {0, 0, 640, 480}));
    for (Presenter* p : {static_cast<Presenter*>(&two), static_cast<Presenter*>(&one)}) {
        p->draw(DrawCall::clear(kTeal));
        p->draw(DrawCall::circle(-100, 50, 40, Pen{0x000080}, 0x00ffff));
        p->take_changes();
    }
    second.pixels = first.pixels;
    ASSERT_TRUE(two.move_to(second.data()));
    for (Presenter* p : {static_cast<Presenter*>(&two), static_cast<Presenter*>(&one)}) draw_some(*p);
    const Rect changed = two.take_changes();
    one.take_changes();
    EXPECT_FALSE(changed.empty());
    EXPECT_LT(changed.width, 640) << "only the new drawing changed";
    EXPECT_EQ(second.rgb(), one_buffer.rgb());
}

}  // namespace
}  // namespace dizirar8
