// The show's memory and counters in /proc (see show_memory.h).
#include "harness/show_memory.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

std::optional<Picture> show_picture(pid_t pid, int width, int height) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    std::ifstream memory(proc + "/mem", std::ios::binary);
    if (!maps || !memory)
        throw std::runtime_error("cannot read the memory of process " + std::to_string(pid));
    const std::size_t bytes = std::size_t(width) * height * 4;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("dizirar8-picture") == std::string::npos) continue;
        const std::size_t dash = line.find('-');
        const std::uint64_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (end - start < bytes) continue;
        std::vector<unsigned char> data(bytes);
        memory.seekg(std::streamoff(start));
        if (!memory.read(reinterpret_cast<char*>(data.data()), std::streamsize(bytes))) {
            throw std::runtime_error("cannot read the picture of process " + std::to_string(pid));
        }
        // 0x00RRGGBB words in little-endian memory: blue, green, red, then the unused byte.
        Picture picture(width, height);
        const unsigned char* p = data.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, p += 4) picture.set(x, y, Rgb{p[2], p[1], p[0]});
        }
        return picture;
    }
    return std::nullopt;
}

long write_calls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:") return value;
    }
    throw std::runtime_error("no write count for process " + std::to_string(pid));
}

}  // namespace e2e
