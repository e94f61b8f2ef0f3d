// Screenshots as plain RGB pixels, the colour questions the tests ask of them, and
// PNG output so that a person can look at what a test saw.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
    std::uint32_t packed() const { return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b; }
};
std::ostream& operator<<(std::ostream& out, Rgb colour);

// The show's sixteen colours, in palette order.
extern const Rgb k_palette[16];
inline constexpr Rgb k_olive{128, 128, 0};
inline constexpr Rgb k_green{0, 128, 0};
inline constexpr Rgb k_red{255, 0, 0};
inline constexpr Rgb k_white{255, 255, 255};
bool in_palette(Rgb colour);

class Picture {
public:
    Picture() = default;
    Picture(int width, int height)
        : m_width(width), m_height(height), m_pixels(std::size_t(width) * height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb at(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }
    void set(int x, int y, Rgb colour) { m_pixels[std::size_t(y) * m_width + x] = colour; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    Rgb most_common() const;
    long count(Rgb colour) const;
    // Fraction of pixels that differ between two pictures of the same size.
    double difference(const Picture& other) const;

    // Writes an 8-bit RGB PNG; throws when the file cannot be written.
    void save_png(const std::string& path) const;

private:
    int m_width = 0, m_height = 0;
    std::vector<Rgb> m_pixels;
};

// The part of `picture` at (x, y) of `width` x `height`, clipped to it.
Picture crop(const Picture& picture, int x, int y, int width, int height);
// Vines on a palette background: at least `olive` stem and `green` leaf pixels, each
// unless the background has that colour.
bool shows_vines(const Picture& picture, long olive, long green);

// The show's logical canvas on a screen: fitted whole and centred, y up.
struct Canvas {
    double scale;
    double origin_x, origin_y;

    static Canvas on_screen(int width, int height);
    int px(double x) const;
    int py(double y) const;
};

// Fraction of the pixels of `colour` among those within `radius` logical units of the
// logical point (x, y).
double fraction_near(const Picture& picture, const Canvas& canvas, double x, double y, double radius,
                     Rgb colour);
// Fraction of the pixels of `colour` on the circle of logical radius `r` about the
// origin, between the angles `from` and `to` (radians, counter-clockwise).
double fraction_on_arc(const Picture& picture, const Canvas& canvas, double r, double from, double to,
                       Rgb colour);

}  // namespace e2e
