// Screenshots as RGB pixels, colour measures and PNG output (see picture.h).
#include "harness/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace e2e {

// Measures screenshots by exact colour and writes them out as PNG. Whole-picture measures count
// pixels directly, while the disc and arc measures take show coordinates and go through a Canvas,
// which turns them into pixels for the screen's size. Both of those leave out points beyond the
// picture's edge and return the matching share of the rest.
const Rgb k_palette[16] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

bool in_palette(Rgb colour) {
    return std::find(std::begin(k_palette), std::end(k_palette), colour) != std::end(k_palette);
}

std::ostream& operator<<(std::ostream& out, Rgb colour) {
    const auto flags = out.flags();
    out << '#' << std::hex << std::setfill('0') << std::setw(6) << colour.packed();
    out.flags(flags);
    return out;
}

Rgb Picture::most_common() const {
    std::unordered_map<std::uint32_t, long> counts;
    for (const Rgb pixel : m_pixels) ++counts[pixel.packed()];
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // A picture without pixels has no best entry and gives the default colour.
    if (best == counts.end()) return {};
    // Takes the packed key apart again: 0x008000 becomes red 0, green 128, blue 0.
    return Rgb{std::uint8_t(best->first >> 16), std::uint8_t(best->first >> 8), std::uint8_t(best->first)};
}

long Picture::count(Rgb colour) const {
    return std::count(m_pixels.begin(), m_pixels.end(), colour);
}

double Picture::difference(const Picture& other) const {
    // Pictures of different sizes count as wholly different, which also keeps the index below
    // valid for both.
    if (other.m_width != m_width || other.m_height != m_height) return 1.0;
    long differing = 0;
    for (std::size_t i = 0; i < m_pixels.size(); ++i) differing += m_pixels[i] != other.m_pixels[i];
    return m_pixels.empty() ? 0.0 : double(differing) / double(m_pixels.size());
}

namespace {

// Most significant byte first, as PNG requires: 640 is written as 00 00 02 80.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

void put_chunk(std::ofstream& file, const char* type, const std::string& data) {
    std::string chunk;
    put_u32(chunk, std::uint32_t(data.size()));
    chunk.append(type, 4);
    chunk += data;
    // The checksum covers the type and the data but not the length, hence the 4 bytes skipped. It
    // is computed before put_u32 appends to `chunk`, which may move the buffer `bytes` points
    // into.
    const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data()) + 4;
    put_u32(chunk, std::uint32_t(crc32(crc32(0, nullptr, 0), bytes, uInt(chunk.size() - 4))));
    file.write(chunk.data(), std::streamsize(chunk.size()));
}

}  // namespace

void Picture::save_png(const std::string& path) const {
    // Each row is filter byte 0 (none) followed by its RGB samples.
    std::string raw;
    raw.reserve(std::size_t(m_height) * (1 + 3 * std::size_t(m_width)));
    for (int y = 0; y < m_height; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < m_width; ++x) {
            const Rgb p = at(x, y);
            raw.push_back(char(p.r));
            raw.push_back(char(p.g));
            raw.push_back(char(p.b));
        }
    }
    // An upper bound for the output; compress2 replaces it with the size really used, and the
    // resize below cuts off the unused tail.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK) {
        throw std::runtime_error("cannot compress " + path);
    }
    packed.resize(packed_size);

    std::string header;
    put_u32(header, std::uint32_t(m_width));
    put_u32(header, std::uint32_t(m_height));
    // The length is given because the literal contains zero bytes, at the first of which the
    // string would otherwise end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write("\x89PNG\r\n\x1a\n", 8);
    put_chunk(file, "IHDR", header);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", "");
    // Stream errors stick, so this one check also catches a file that could not be opened.
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Cuts the part off at the right and bottom edges: 100 columns asked from x = 600 of a 640-wide
// picture give 40, and a start beyond the edge gives an empty picture. `x` and `y` must not be
// negative, as they are not clamped.
Picture crop(const Picture& picture, int x, int y, int width, int height) {
    width = std::max(0, std::min(width, picture.width() - x));
    height = std::max(0, std::min(height, picture.height() - y));
    Picture part(width, height);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) part.set(px, py, picture.at(x + px, y + py));
    }
    return part;
}

bool shows_vines(const Picture& picture, long olive, long green) {
    // The background is taken to be the commonest colour, so vines covering more than it would be
    // taken for it; the return below therefore accepts a background that is itself olive or green.
    const Rgb background = picture.most_common();
    if (!in_palette(background)) return false;
    return (background == k_olive || picture.count(k_olive) >= olive) &&
           (background == k_green || picture.count(k_green) >= green);
}

Canvas Canvas::on_screen(int width, int height) {
    // The smaller ratio keeps the whole 640 by 480 canvas visible: 1920 by 1080 gives min(3, 2.25)
    // = 2.25, with the origin at (960, 540).
    const double scale = std::min(width / 640.0, height / 480.0);
    return Canvas{scale, width / 2.0, height / 2.0};
}

int Canvas::px(double x) const {
    return int(std::floor(origin_x + x * scale));
}
int Canvas::py(double y) const {
    // Show coordinates grow upwards and pixel rows downwards, hence the minus: y = 100 at scale
    // 2.25 and origin 540 is row 315.
    return int(std::floor(origin_y - y * scale));
}

double fraction_near(const Picture& picture, const Canvas& canvas, double x, double y, double radius,
                     Rgb colour) {
    long inside = 0, matching = 0;
    // Rounded up, so a small positive radius still reaches past the centre pixel: 3 at scale 2.25
    // is 6.75, taken as 7.
    const int reach = int(std::ceil(radius * canvas.scale));
    const int cx = canvas.px(x), cy = canvas.py(y);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (dx * dx + dy * dy > reach * reach || !picture.contains(cx + dx, cy + dy)) continue;
            ++inside;
            matching += picture.at(cx + dx, cy + dy) == colour;
        }
    }
    return inside == 0 ? 0.0 : double(matching) / double(inside);
}

double fraction_on_arc(const Picture& picture, const Canvas& canvas, double r, double from, double to,
                       Rgb colour) {
    // One sample per pixel of arc length is enough to see a band of colour.
    const int samples = std::max(8, int(std::abs(to - from) * r * canvas.scale));
    long inside = 0, matching = 0;
    for (int i = 0; i < samples; ++i) {
        // The half step puts each sample in the middle of its share of the arc, so neither end is
        // sampled itself.
        const double angle = from + (to - from) * (i + 0.5) / samples;
        const int x = canvas.px(r * std::cos(angle)), y = canvas.py(r * std::sin(angle));
        if (!picture.contains(x, y)) continue;
        ++inside;
        matching += picture.at(x, y) == colour;
    }
    return inside == 0 ? 0.0 : double(matching) / double(inside);
}

}  // namespace e2e
