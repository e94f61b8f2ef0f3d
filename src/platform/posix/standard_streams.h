// Descriptors 0 to 2 held open, for a program started with any of them closed (as
// some launchers start one): the next file opened would take the number, and a
// warning meant for standard error would go into it (a display's connection, a
// picture being written).
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace dizirar8 {

// Opens /dev/null on each of 0, 1 and 2 that is closed; the first thing a program does.
inline void hold_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        // The lowest free number is this one, as those below it are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace dizirar8
