// How a window's pixels are laid out in the server's images, and the picture's rows of
// 0x··RRGGBB words brought into that layout: a TrueColor visual of 15, 16, 24 or 30 bits
// as well as the 24 bits in 32 the picture is drawn in. Plain values, no X types, so that
// the arithmetic is tested without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dizirar8 {

struct PixelFormat {
    int bytes_per_pixel = 4;
    std::uint32_t red_mask = 0xff0000, green_mask = 0x00ff00, blue_mask = 0x0000ff;
    // The server's image byte order: the most significant byte first.
    bool msb_first = false;

    // The picture's own words, as they are in this machine's memory: no conversion.
    bool native() const;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// The layout of a TrueColor visual with these masks, in images of `bits_per_pixel`, when
// the show can draw in it: each mask one run of bits, no two overlapping, all within
// the pixel, which is 16, 24 or 32 bits. Other visuals (a palette's, a gray scale) and
// odd layouts have none.
std::optional<PixelFormat> true_color_format(bool true_color, std::uint32_t red_mask,
                                             std::uint32_t green_mask, std::uint32_t blue_mask,
                                             int bits_per_pixel, bool msb_first);

// Brings rows of the picture into a format: each 8-bit channel scaled to its mask's width
// with rounding (0 and 255 stay the ends of the range), put in its place, and the
// pixel's bytes written in the server's order.
class PixelConverter {
public:
    explicit PixelConverter(const PixelFormat& format);

    const PixelFormat& format() const { return m_format; }
    // Writes `pixels` to `out`, format().bytes_per_pixel bytes each.
    void convert(std::span<const std::uint32_t> pixels, std::uint8_t* out) const;

private:
    PixelFormat m_format;
    std::array<std::uint32_t, 256> m_red{}, m_green{}, m_blue{};
};

}  // namespace dizirar8
