// One show per user at a time: an exclusive lock on a file in the user's runtime
// directory, held for the life of the process. The system drops it when the process
// ends in any way, so a killed show leaves nothing behind that blocks the next one.
#pragma once

#include <string>

namespace dizirar8 {

// $XDG_RUNTIME_DIR/dizirar8.lock when that names an absolute directory we may write
// in, else /tmp/dizirar8-<uid>.lock.
std::string instance_lock_path();

class InstanceLock {
public:
    InstanceLock() = default;
    // Releases the lock if this object holds it.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock at `path` and keeps it when it gets it. True exactly when
    // another process holds it. A file that is not ours to trust (not a regular file, not
    // owned by us, a symbolic link) or cannot be opened counts as nobody else running,
    // so the show still runs. Once this object holds the lock, later calls answer false.
    bool another_instance_running(const std::string& path);
    bool another_instance_running() { return another_instance_running(instance_lock_path()); }

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace dizirar8
