// Whether a display's connection has had something to read since it was last read,
// known without a system call: the kernel signals the process (SIGIO) as data comes
// in, and the handler takes note. The show's waits are many and short, and most pass
// with nothing from the display; a read after each to find that out would mostly
// come back empty.
#pragma once

namespace dizirar8 {

class ReadableSignal {
public:
    // Signals as data comes in on `fd`, a socket, from now on; false when the kernel
    // will not, and nothing changed.
    static bool watch(int fd);
    // No more signals for `fd`; before it is closed.
    static void unwatch(int fd);
    // Whether data came since the last take (or since watch began).
    static bool pending();
    // The same, and forgets it: for just before a read.
    static bool take();
};

}  // namespace dizirar8
