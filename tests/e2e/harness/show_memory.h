// What a running show holds and does, read from /proc: the picture in its own memory
// (the shared segment its X server reads), and how many writes it has made.
#pragma once

#include <sys/types.h>

#include <optional>

#include "harness/picture.h"

namespace e2e {

// The show's picture of `width` x `height`, from the first picture segment of its
// memory large enough for it; none when it has none. Read while the show is stopped,
// so that it cannot draw meanwhile.
std::optional<Picture> show_picture(pid_t pid, int width, int height);
// The write calls `pid` has made so far, of every kind (write, writev, ...).
long write_calls(pid_t pid);

}  // namespace e2e
