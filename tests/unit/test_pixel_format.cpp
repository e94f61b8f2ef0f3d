// The layouts of X11 TrueColor visuals the show draws in, and its pixels brought into them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/pixel_format.h"

namespace dizirar8 {
namespace {

// Checks which visuals true_color_format accepts, then what bytes PixelConverter writes for them.
// A layout is described by a mask for each channel, the pixel's size and its byte order; the
// converter takes 32-bit pixels with red, green and blue in the low three bytes.
TEST(PixelFormat, TrueColorLayoutsAreTakenAndOthersRefused) {
    struct Case {
        const char* name;
        bool true_color;
        // Each mask must be one unbroken run of bits, inside the pixel and apart from the others:
        // 0xf800 and 0xfe0 share bit 0x800, and 0x1f0000 starts above a 16-bit pixel.
        std::uint32_t r, g, b;
        int bpp;
        bool expected;
    };
    const Case cases[] = {
        {"24 in 32", true, 0xff0000, 0xff00, 0xff, 32, true},
        {"16", true, 0xf800, 0x7e0, 0x1f, 16, true},
        {"15", true, 0x7c00, 0x3e0, 0x1f, 16, true},
        {"30", true, 0x3ff00000, 0xffc00, 0x3ff, 32, true},
        {"24 packed", true, 0xff0000, 0xff00, 0xff, 24, true},
        {"a palette's", false, 0, 0, 0, 8, false},
        {"8 bits", true, 0xe0, 0x1c, 0x3, 8, false},
        {"a mask in two runs", true, 0xf801, 0x7e0, 0x1e, 16, false},
        {"overlapping masks", true, 0xf800, 0xfe0, 0x1f, 16, false},
        {"a mask beyond the pixel", true, 0x1f0000, 0x7e0, 0x1f, 16, false},
        {"no mask", true, 0xf800, 0, 0x1f, 16, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(true_color_format(c.true_color, c.r, c.g, c.b, c.bpp, false).has_value(), c.expected)
            << c.name;
    }
    // Native takes both the usual masks in 32 bits and the least significant byte first; changing
    // either one loses it.
    EXPECT_TRUE(true_color_format(true, 0xff0000, 0xff00, 0xff, 32, false)->native());
    EXPECT_FALSE(true_color_format(true, 0xff0000, 0xff00, 0xff, 32, true)->native());
    EXPECT_FALSE(true_color_format(true, 0xff, 0xff00, 0xff0000, 32, false)->native());
}

TEST(PixelFormat, ChannelsAreRoundedToTheirWidthAndPutInTheServersByteOrder) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::uint32_t pixel;
        std::vector<std::uint8_t> bytes;
    };
    const PixelFormat rgb565{2, 0xf800, 0x7e0, 0x1f, false};
    // Silver's 192 rounds to 23 of 31 in each channel: 0x5c00 + 0x2e0 + 0x17 = 0x5ef7, stored as
    // f7 5e.
    const PixelFormat rgb555{2, 0x7c00, 0x3e0, 0x1f, false};
    const PixelFormat rgb30{4, 0x3ff00000, 0xffc00, 0x3ff, false};
    const Case cases[] = {
        {"white 565", rgb565, 0xffffff, {0xff, 0xff}},
        {"black 565", rgb565, 0x000000, {0x00, 0x00}},
        // 128 is 15.56 of 31 and 31.62 of 63: 16 and 32; 192 is 23.34 of 31.
        {"olive 565", rgb565, 0x808000, {0x00, 0x84}},
        {"red 565", rgb565, 0xff0000, {0x00, 0xf8}},
        {"red 565, most significant first", {2, 0xf800, 0x7e0, 0x1f, true}, 0xff0000, {0xf8, 0x00}},
        {"silver 555", rgb555, 0xc0c0c0, {0xf7, 0x5e}},
        {"white 30", rgb30, 0xffffff, {0xff, 0xff, 0xff, 0x3f}},
        // 128 is 514 of 1023 (0x202).
        {"navy 30", rgb30, 0x000080, {0x02, 0x02, 0x00, 0x00}},
        {"the alpha byte is dropped", rgb565, 0xff0000ff, {0x1f, 0x00}},
        {"24 packed", {3, 0xff0000, 0xff00, 0xff, false}, 0x123456, {0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        const PixelConverter converter(c.format);
        // One byte more than the pixel needs, holding a marker: writing a packed 3-byte pixel as
        // four bytes would overwrite it.
        std::vector<std::uint8_t> out(c.bytes.size() + 1, 0xee);
        converter.convert(std::span<const std::uint32_t>(&c.pixel, 1), out.data());
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), c.bytes) << c.name;
        EXPECT_EQ(out.back(), 0xee) << c.name << ": wrote past the pixel";
    }
}

}  // namespace
}  // namespace dizirar8
