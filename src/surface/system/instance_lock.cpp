// The single-instance lock: flock on a private file, taken without waiting.
#include "surface/system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dizirar8 {

std::string instance_lock_path() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir != nullptr && runtime_dir[0] == '/') {
        struct stat st;
        if (::stat(runtime_dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(runtime_dir, W_OK | X_OK) == 0) {
            std::string path = runtime_dir;
            if (path.back() != '/') path += '/';
            return path + "dizirar8.lock";
        }
    }
    return "/tmp/dizirar8-" + std::to_string(::geteuid()) + ".lock";
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool InstanceLock::another_instance_running(const std::string& path) {
    if (m_fd >= 0) return false;
    // No following of links: in a shared directory like /tmp someone else could plant
    // one pointing at a file of ours.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_fd = fd;
        return false;
    }
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return held_elsewhere;
}

}  // namespace dizirar8
