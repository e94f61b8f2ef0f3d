// What a running show holds and does, read from /proc: the pictures in its own memory
// (the shared segments its display server reads), and how many writes it has made.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "harness/picture.h"

namespace e2e {

// One of the show's picture segments in its memory: how many bytes it maps, and its
// first bytes, as many of them as were asked for at most.
struct PictureSegment {
    std::uint64_t mapped = 0;
    std::vector<unsigned char> data;
};
// Every picture segment in the memory of `pid`, each read up to `most` bytes, in the
// order they are mapped. Read while the show is stopped, so that it cannot draw
// meanwhile.
std::vector<PictureSegment> picture_segments(pid_t pid, std::size_t most);
// A picture of `width` x `height` from 0x00RRGGBB words in little-endian memory.
Picture picture_from_xrgb(const unsigned char* data, int width, int height);

// The show's picture of `width` x `height`, from the first picture segment of its
// memory large enough for it; none when it has none. Read while the show is stopped,
// so that it cannot draw meanwhile.
std::optional<Picture> show_picture(pid_t pid, int width, int height);
// The write calls `pid` has made so far, of every kind (write, writev, ...).
long write_calls(pid_t pid);

}  // namespace e2e
