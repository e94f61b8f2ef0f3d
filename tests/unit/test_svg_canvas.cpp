// The SVG canvas: every drawing call that still shows becomes one element of the
// document, a clear drops what it covers, the document has the asked size in px, and
// a file that can't be written says why.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/dizirar8.h"
#include "platform/painter/svg_canvas.h"

namespace dizirar8 {
namespace {

// A file that can't be opened reads as an empty string, so the caller's searches of the text are
// what fail.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Matches don't overlap, as each search resumes past the last one found. `what` must not be empty:
// the search would then find the same place for ever.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class SvgCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the tests of this fixture don't write into one
        // another's directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("svg_canvas_test." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The document's drawing, after the glyphs of the captions it defines.
    std::string body(const SvgCanvas& canvas) {
        const auto path = m_dir / "a.svg";
        // `write_svg` returns nothing on success and the reason on failure, so `*why` is read only
        // when the expectation has failed.
        const auto why = canvas.write_svg(path.string());
        EXPECT_FALSE(why) << *why;
        const std::string svg = read_file(path);
        // Searching backwards from position 0 can match only at the very start, so nothing may
        // precede the XML declaration.
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
        // Glyph outlines inside the definitions may be paths too and would spoil the counts of
        // drawn paths. A document without definitions is returned whole.
        const auto defs_end = svg.find("</defs>");
        return defs_end == std::string::npos ? svg : svg.substr(defs_end);
    }

    std::filesystem::path m_dir;
};

TEST_F(SvgCanvasTest, EachCallThatShowsIsOneElementAndAClearDropsWhatItCovers) {
    const WindowDesign& design = DiziRar8::design();
    SvgCanvas canvas(640, 480, design.labels, design.label_font);
    EXPECT_EQ(canvas.calls_kept(), 1u) << "the window's first clear";
    const Pen thin{0x808000, 1, 0}, wide{0xff0000, 5, 0}, dotted{0x000080, 1, 2};
    canvas.draw(DrawCall::line(-300, 200, 300, -200, thin));
    canvas.draw(DrawCall::line(0, 0, 10, 10, wide));
    canvas.draw(DrawCall::line(-10, 0, 10, 0, dotted));
    canvas.draw(DrawCall::circle(0, 0, 50, thin, std::nullopt));
    canvas.draw(DrawCall::circle(100, 100, 20, dotted, 0x00ff00));
    canvas.draw(DrawCall::point(5, 5, 0x123456));
    std::string drawing = body(canvas);
    // The background is one rectangle; the captions are glyphs placed with <use>.
    EXPECT_EQ(count(drawing, "<rect"), 1u);
    EXPECT_GT(count(drawing, "<use"), 0u);
    // A filled circle is its fill and its outline, which Cairo may merge into one path.
    const std::size_t paths = count(drawing, "<path");
    // Three lines, two circles and a point make six paths; the filled circle's separate fill makes
    // the seventh.
    EXPECT_GE(paths, 6u);
    EXPECT_LE(paths, 7u);
    // The low byte of 0x000080 is blue: 128 / 255 = 50.196078%.
    EXPECT_NE(drawing.find("rgb(0%,0%,50.196078%)"), std::string::npos) << "the dotted pen's colour";
    EXPECT_NE(drawing.find("rgb(0%,100%,0%)"), std::string::npos) << "the fill colour";

    // Seven calls are kept by now, the first clear and six shapes. This clear replaces them all,
    // so the count falls back to 1 and the file written next shows only the line drawn after it.
    canvas.draw(DrawCall::clear(0x008080));
    EXPECT_EQ(canvas.calls_kept(), 1u);
    canvas.draw(DrawCall::line(0, 0, 100, 0, thin));
    drawing = body(canvas);
    EXPECT_EQ(count(drawing, "<rect"), 1u);
    EXPECT_EQ(count(drawing, "<path"), 1u);
    EXPECT_NE(drawing.find("rgb(0%,50.196078%,50.196078%)"), std::string::npos) << "the new background";
}

TEST_F(SvgCanvasTest, TheDocumentHasTheAskedSizeInPixels) {
    // The first pair gives the list its element type, which lets the others be bare braces.
    for (const auto& [w, h] : {std::pair{1920, 1080}, {1, 1}, {16384, 16384}}) {
        SvgCanvas canvas(w, h);
        EXPECT_EQ(canvas.width(), w);
        EXPECT_EQ(canvas.height(), h);
        const auto path = m_dir / "size.svg";
        ASSERT_FALSE(canvas.write_svg(path.string()));
        const std::string svg = read_file(path);
        // The unit is part of the match, so the right numbers in another unit would not pass.
        const std::string size =
            "width=\"" + std::to_string(w) + "px\" height=\"" + std::to_string(h) + "px\"";
        EXPECT_NE(svg.find(size), std::string::npos) << svg.substr(0, 300);
    }
    EXPECT_THROW(SvgCanvas(0, 10), std::invalid_argument);
}

TEST_F(SvgCanvasTest, SaysWhyAFileCannotBeWritten) {
    SvgCanvas canvas(64, 48);
    // Only `m_dir` exists, so this also holds the canvas to not creating missing parent
    // directories.
    const auto missing = canvas.write_svg((m_dir / "no" / "such" / "a.svg").string());
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file or directory"), std::string::npos) << *missing;
    // This Linux device opens normally but refuses every write, so the error can only come from
    // checking the writes themselves.
    const auto full = canvas.write_svg("/dev/full");
    ASSERT_TRUE(full);
    EXPECT_NE(full->find("No space left on device"), std::string::npos) << *full;
}

}  // namespace
}  // namespace dizirar8
