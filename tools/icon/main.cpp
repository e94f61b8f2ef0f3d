// Build-time tool: writes the program's icon into an icon-theme tree,
// <dir>/<n>x<n>/apps/dizirar8.png for each size and <dir>/scalable/apps/dizirar8.svg,
// or with --ico as one Windows icon file of several sizes, or with --window-icon as the
// C++ source of the X11 window's icon property (platform/x11/window_icon.h), so that the
// show's program draws no icon of its own at run time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/painter/icon.h"

namespace {

constexpr const char* kName = "dizirar8";

bool make_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        std::fprintf(stderr, "dizirar8-icon: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return !error;
}

bool report(const std::filesystem::path& file, const std::string& error) {
    if (!error.empty())
        std::fprintf(stderr, "dizirar8-icon: cannot write %s: %s\n", file.c_str(), error.c_str());
    return error.empty();
}

// The sizes of the Windows icon: the list views' and the window's, and the large one.
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};

void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An .ico file: a directory of images, each a 32-bit bitmap with alpha, bottom-up,
// followed by an AND mask that the alpha makes unused (all zero).
std::string write_ico(const std::filesystem::path& file) {
    std::vector<std::vector<unsigned char>> images;
    for (const int side : kIcoSizes) {
        const std::vector<std::uint32_t> argb = dizirar8::icon_argb(side);
        if (argb.empty()) return "cannot draw the icon at " + std::to_string(side);
        std::vector<unsigned char> image;
        put32(image, 40);                                    // the header's size
        put32(image, static_cast<std::uint32_t>(side));      // width
        put32(image, static_cast<std::uint32_t>(2 * side));  // colour and mask, one above the other
        put16(image, 1);                                     // planes
        put16(image, 32);                                    // bits per pixel
        for (int i = 0; i < 6; ++i) put32(image, 0);         // no compression, sizes and colours unset
        for (int y = side - 1; y >= 0; --y)
            for (int x = 0; x < side; ++x) put32(image, argb[static_cast<std::size_t>(y) * side + x]);
        const std::size_t mask_row = static_cast<std::size_t>((side + 31) / 32) * 4;
        image.insert(image.end(), mask_row * static_cast<std::size_t>(side), 0);
        images.push_back(std::move(image));
    }
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int side = kIcoSizes[i];
        out.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));  // 0 is 256
        out.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));
        out.push_back(0);  // not a paletted image
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    stream.close();
    return stream ? std::string() : std::string("the file cannot be written");
}

// The words of _NET_WM_ICON: width, height and the 0xAARRGGBB pixels of each size the
// window takes, as a C++ array.
std::string write_window_icon(const std::filesystem::path& file) {
    std::string out =
        "// Written by dizirar8-icon --window-icon at build time: the window's icon property.\n"
        "#include \"platform/x11/window_icon.h\"\n\nnamespace dizirar8 {\n\nnamespace {\n\n"
        "constexpr std::uint32_t kWords[] = {\n";
    std::size_t count = 0;
    const auto word = [&](std::uint32_t w) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x,", static_cast<unsigned>(w));
        out += ++count % 8 == 1 ? "    " : " ";
        out += text;
        if (count % 8 == 0) out += "\n";
    };
    for (const int side : dizirar8::kIconSizes) {
        if (side > dizirar8::kLargestWindowIcon) break;
        const std::vector<std::uint32_t> argb = dizirar8::icon_argb(side);
        if (argb.empty()) return "cannot draw the icon at " + std::to_string(side);
        word(static_cast<std::uint32_t>(side));
        word(static_cast<std::uint32_t>(side));
        for (const std::uint32_t w : argb) word(w);
    }
    out +=
        "\n};\n\n}  // namespace\n\nstd::span<const std::uint32_t> window_icon_words() {\n"
        "    return kWords;\n}\n\n}  // namespace dizirar8\n";
    std::ofstream stream(file, std::ios::binary);
    stream << out;
    stream.close();
    return stream ? std::string() : std::string("the file cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--ico") {
        const std::filesystem::path file = argv[2];
        return report(file, write_ico(file)) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--window-icon") {
        const std::filesystem::path file = argv[2];
        return report(file, write_window_icon(file)) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: dizirar8-icon <icon-theme folder> | --ico <file> | --window-icon <file>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (int side : dizirar8::kIconSizes) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const auto folder = root / size / "apps";
        const auto file = folder / (std::string(kName) + ".png");
        if (!make_folder(folder) || !report(file, dizirar8::write_icon_png(file, side))) return 1;
    }
    const auto folder = root / "scalable" / "apps";
    const auto file = folder / (std::string(kName) + ".svg");
    if (!make_folder(folder) || !report(file, dizirar8::write_icon_svg(file, 64))) return 1;
    return 0;
}
