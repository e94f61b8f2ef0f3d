// Build-time tool: writes the program's icon into an icon-theme tree,
// <dir>/<n>x<n>/apps/dizirar8.png for each size and <dir>/scalable/apps/dizirar8.svg.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "surface/cairo/icon.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dizirar8-icon <icon-theme folder>\n");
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
