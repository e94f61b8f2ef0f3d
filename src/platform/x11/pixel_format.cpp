// Pixel layouts of TrueColor visuals and the conversion into them.
#include "platform/x11/pixel_format.h"

#include <bit>

namespace dizirar8 {

namespace {

// One run of set bits, as a channel's mask must be.
bool one_run(std::uint32_t mask) {
    // Zero is refused first: countr_zero would give 32 for it, and shifting a 32-bit word by 32 is
    // undefined.
    if (mask == 0) return false;
    const std::uint32_t low = mask >> std::countr_zero(mask);
    // Adding one to a solid run carries out of it: 0x1f & 0x20 is 0, but a gap as in 5 leaves 5 &
    // 6 = 4.
    return (low & (low + 1)) == 0;
}

// The table of an 8-bit channel's values in `mask`, rounded to its width.
void fill(std::array<std::uint32_t, 256>& table, std::uint32_t mask) {
    const int shift = std::countr_zero(mask);
    const std::uint64_t top = mask >> shift;
    for (std::uint32_t v = 0; v < 256; ++v) {
        // The product is 64 bits wide, so a wide mask cannot overflow it. Adding 127 rounds to
        // nearest: 128 in a 5-bit mask gives (3968 + 127) / 255 = 16, where plain division gives
        // 15.
        table[v] = static_cast<std::uint32_t>((v * top + 127) / 255) << shift;
    }
}

}  // namespace

bool PixelFormat::native() const {
    return bytes_per_pixel == 4 && red_mask == 0xff0000 && green_mask == 0x00ff00 && blue_mask == 0x0000ff &&
           msb_first == (std::endian::native == std::endian::big);
}

std::optional<PixelFormat> true_color_format(bool true_color, std::uint32_t red_mask,
                                             std::uint32_t green_mask, std::uint32_t blue_mask,
                                             int bits_per_pixel, bool msb_first) {
    if (!true_color || (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32))
        return std::nullopt;
    if (!one_run(red_mask) || !one_run(green_mask) || !one_run(blue_mask)) return std::nullopt;
    if ((red_mask & green_mask) != 0 || (red_mask & blue_mask) != 0 || (green_mask & blue_mask) != 0) {
        return std::nullopt;
    }
    const std::uint64_t all = std::uint64_t{red_mask} | green_mask | blue_mask;
    // The union is held in 64 bits because a shift by 32 must be defined for 32-bit pixels.
    if (all >> bits_per_pixel != 0) return std::nullopt;
    return PixelFormat{.bytes_per_pixel = bits_per_pixel / 8,
                       .red_mask = red_mask,
                       .green_mask = green_mask,
                       .blue_mask = blue_mask,
                       .msb_first = msb_first};
}

PixelConverter::PixelConverter(const PixelFormat& format) : m_format(format) {
    fill(m_red, format.red_mask);
    fill(m_green, format.green_mask);
    fill(m_blue, format.blue_mask);
}

// `out` must have room for bytes_per_pixel bytes for each pixel; the top byte of each word is
// ignored.
void PixelConverter::convert(std::span<const std::uint32_t> pixels, std::uint8_t* out) const {
    const int n = m_format.bytes_per_pixel;
    for (const std::uint32_t p : pixels) {
        const std::uint32_t v = m_red[(p >> 16) & 0xff] | m_green[(p >> 8) & 0xff] | m_blue[p & 0xff];
        for (int i = 0; i < n; ++i) {
            // Shifting takes bytes by value, whatever this machine's order: 0xf800 in two bytes
            // goes out as f8 00 with msb_first, else as 00 f8.
            const int byte = m_format.msb_first ? n - 1 - i : i;
            out[i] = static_cast<std::uint8_t>(v >> (8 * byte));
        }
        out += n;
    }
}

}  // namespace dizirar8
