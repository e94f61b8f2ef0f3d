// The show's memory and counters in /proc (see show_memory.h).
#include "harness/show_memory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// Looks into another process through /proc: picture_segments picks mappings out of maps by name
// and copies the start of each from mem, show_picture turns the first one that is large enough
// into a Picture, and write_calls reads a system call counter from io. A process that cannot be
// read throws, while one without picture segments gives an empty vector.
std::vector<PictureSegment> picture_segments(pid_t pid, std::size_t most) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    std::ifstream memory(proc + "/mem", std::ios::binary);
    if (!maps || !memory)
        throw std::runtime_error("cannot read the memory of process " + std::to_string(pid));
    std::vector<PictureSegment> segments;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("dizirar8-picture") == std::string::npos) continue;
        const std::size_t dash = line.find('-');
        // A line begins with "start-end" in hex, and stoull stops at the first other character:
        // "1000-3000 rw-s" gives 0x1000 and 0x3000, so 0x2000 bytes are mapped.
        const std::uint64_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        PictureSegment segment{end - start, {}};
        segment.data.resize(std::min<std::uint64_t>(segment.mapped, most));
        memory.seekg(std::streamoff(start));
        if (!memory.read(reinterpret_cast<char*>(segment.data.data()),
                         std::streamsize(segment.data.size()))) {
            throw std::runtime_error("cannot read a picture segment of process " + std::to_string(pid));
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

Picture picture_from_xrgb(const unsigned char* data, int width, int height) {
    // Blue, green, red, then the unused byte.
    Picture picture(width, height);
    const unsigned char* p = data;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) picture.set(x, y, Rgb{p[2], p[1], p[0]});
    }
    return picture;
}

std::optional<Picture> show_picture(pid_t pid, int width, int height) {
    // A 640 x 480 picture needs 1228800 bytes; a smaller segment is passed over, since converting
    // it would run past its data.
    const std::size_t bytes = std::size_t(width) * height * 4;
    for (const PictureSegment& segment : picture_segments(pid, bytes)) {
        if (segment.mapped >= bytes) return picture_from_xrgb(segment.data.data(), width, height);
    }
    return std::nullopt;
}

long write_calls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    // The lines have the form "syscw: 42", so key and value are read in pairs.
    while (io >> key >> value) {
        if (key == "syscw:") return value;
    }
    throw std::runtime_error("no write count for process " + std::to_string(pid));
}

}  // namespace e2e
