// The single-instance lock: flock on a private file in a private folder, taken
// without waiting, one file per display.
#include "platform/posix/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dizirar8 {

namespace {

// An environment value that names an absolute path, without trailing slashes.
std::string absolute(const char* value) {
    if (value == nullptr || value[0] != '/') return {};
    std::string path = value;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string in_folder(const std::string& folder, const char* name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// 64-bit FNV-1a, in hex: a display's identity in a file name, whatever it holds.
std::string hex_hash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016" PRIx64, hash);
    return out;
}

// Opens a folder to put the lock in and checks that no one else can put anything in
// it; -1 and the reason if not.
int open_folder(const LockFolder& folder, std::string& why) {
    const bool own = folder.kind == LockFolder::Kind::Own;
    if (folder.kind == LockFolder::Kind::Cache) {
        // Made only in a folder of ours: root with a user's HOME must not leave that
        // user a cache folder they cannot use.
        const std::string parent = folder.path.substr(0, std::max<std::size_t>(1, folder.path.rfind('/')));
        struct stat st {};
        if (::stat(parent.c_str(), &st) == 0 && st.st_uid != ::geteuid() &&
            ::access(folder.path.c_str(), F_OK) != 0) {
            why = folder.path + " is missing, in a folder of another user";
            return -1;
        }
    }
    if (folder.kind != LockFolder::Kind::Runtime && ::mkdir(folder.path.c_str(), 0700) != 0 &&
        errno != EEXIST) {
        why = folder.path + ": " + std::strerror(errno);
        return -1;
    }
    const int dir = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0));
    if (dir < 0) {
        const int error = errno;
        struct stat st {};
        if (own && ::lstat(folder.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            why = folder.path + " is a symbolic link";
        } else if (error == ENOTDIR) {
            why = folder.path + " is not a folder";
        } else {
            why = folder.path + ": " + std::strerror(error);
        }
        return -1;
    }
    // Checked on the open folder itself, so that it cannot be swapped after the check.
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
        why = folder.path + ": " + std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        why = folder.path + " belongs to another user";
    } else if (own && (st.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
        why = folder.path + " is open to others and its mode cannot be mended: " + std::strerror(errno);
    } else if (folder.kind == LockFolder::Kind::Runtime && (st.st_mode & 077) != 0) {
        why = folder.path + " is open to others";
    } else if (!own && (st.st_mode & 022) != 0) {
        why = folder.path + " may be written by others";
    } else {
        return dir;
    }
    ::close(dir);
    return -1;
}

// A lock file of ours that no one else can have open: a plain file with no other name,
// readable and writable by us alone.
bool trustworthy(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0600 && st.st_nlink == 1;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts a fresh file in place of `judged`, the untrustworthy thing at the lock's name,
// atomically, so that the name is never missing; its descriptor, or -1 and the reason.
// Mending the mode of a lax file would not do: whoever opened it while it was lax keeps
// it open, and their lock with it.
int replace(int dir, const std::string& name, const struct stat& judged, const std::string& path,
            std::string& why, bool& moved_on) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) bits ^= ::getpid();
    char temp[64];
    std::snprintf(temp, sizeof temp, ".dizirar8-lock.%016" PRIx64, bits);
    const int fd = ::openat(dir, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return -1;
    }
    ::fchmod(fd, 0600);
    // Another copy starting at this moment may have put its own fresh file there
    // already: then that one is the lock, and it is not replaced.
    struct stat now {};
    const bool unchanged =
        ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, judged);
    if (!unchanged || ::renameat(dir, temp, dir, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir, temp, 0);
        ::close(fd);
        if (unchanged) {
            why = error == EISDIR ? path + " is a folder" : path + ": " + std::strerror(error);
        } else {
            moved_on = true;
        }
        return -1;
    }
    return fd;
}

enum class Outcome { Held, HeldElsewhere, Unusable };

// Tries to take the lock in the open folder `dir`; on Held, `fd` holds it.
Outcome lock_in(int dir, const std::string& name, const std::string& path, int& fd, std::string& why) {
    // Another copy may replace or create the file at the same moment; a few rounds
    // settle which file is the lock.
    for (int round = 0; round < 5; ++round) {
        fd = -1;
        struct stat found {};
        if (::fstatat(dir, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                why = path + ": " + std::strerror(errno);
                return Outcome::Unusable;
            }
            fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd >= 0) ::fchmod(fd, 0600);
        } else if (trustworthy(found)) {
            fd = ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat opened {};
            if (fd >= 0 && (::fstat(fd, &opened) != 0 || !same_file(opened, found))) {
                ::close(fd);
                continue;
            }
            if (fd < 0 && (errno == ENOENT || errno == ELOOP)) continue;
        } else {
            bool moved_on = false;
            fd = replace(dir, name, found, path, why, moved_on);
            if (fd < 0 && moved_on) continue;
            if (fd < 0) return Outcome::Unusable;
        }
        if (fd < 0) {
            why = path + ": " + std::strerror(errno);
            return Outcome::Unusable;
        }

        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        const int error = errno;
        if (result != 0) {
            ::close(fd);
            fd = -1;
            if (error == EWOULDBLOCK) return Outcome::HeldElsewhere;
            why = path + " cannot be locked: " + std::strerror(error);
            return Outcome::Unusable;
        }
        // The lock counts only while the name still leads to the file we locked.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(mine, named))
            return Outcome::Held;
        ::close(fd);
    }
    fd = -1;
    why = path + " keeps changing";
    return Outcome::Unusable;
}

}  // namespace

std::string lock_file_name(WindowSystem system, const char* display, const char* runtime_dir) {
    std::string identity;
    if (system == WindowSystem::Wayland) {
        identity = display != nullptr && display[0] != '\0' ? display : "wayland-0";
        if (identity[0] != '/') identity = (runtime_dir != nullptr ? runtime_dir : "") + ("/" + identity);
        // The same socket by another way (a linked folder, "//", "..") is the same compositor.
        if (char* real = ::realpath(identity.c_str(), nullptr)) {
            identity = real;
            std::free(real);
        }
        return "dizirar8-wayland-" + hex_hash(identity) + ".lock";
    }
    std::string_view value = display != nullptr ? display : "";
    const auto colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = value.substr(0, colon);
        std::string_view number = value.substr(colon + 1);
        number = number.substr(0, number.find('.'));
        if (host.starts_with("unix/")) host = host.substr(5);
        if (host == "unix") host = {};
        const bool digits =
            !number.empty() && number.size() <= 9 &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            // ":0", ":00" and "unix:0.1" are the same display.
            const std::string n = std::to_string(std::stoul(std::string(number)));
            if (host.empty()) return "dizirar8-x11-" + n + ".lock";
            identity = std::string(host) + ":" + n;
        } else {
            identity = value;
        }
    } else {
        identity = value;
    }
    return "dizirar8-x11-" + hex_hash(identity) + ".lock";
}

std::string lock_file_name(WindowSystem system) {
    return lock_file_name(system,
                          std::getenv(system == WindowSystem::Wayland ? "WAYLAND_DISPLAY" : "DISPLAY"),
                          std::getenv("XDG_RUNTIME_DIR"));
}

std::vector<LockFolder> lock_folders(const std::string& runtime_root, const char* home,
                                     const std::string& shared, uid_t uid) {
    std::vector<LockFolder> folders;
    if (std::string root = absolute(runtime_root.c_str()); !root.empty())
        folders.push_back(
            {.path = in_folder(root, std::to_string(uid).c_str()), .kind = LockFolder::Kind::Runtime});
    if (const std::string home_path = absolute(home); !home_path.empty())
        folders.push_back({.path = in_folder(home_path, ".cache"), .kind = LockFolder::Kind::Cache});
    folders.push_back(
        {.path = in_folder(absolute(shared.c_str()), ("dizirar8-" + std::to_string(uid)).c_str()),
         .kind = LockFolder::Kind::Own});
    return folders;
}

std::vector<LockFolder> lock_folders() {
    const uid_t uid = ::geteuid();
    // The home of the user database, not $HOME: the same for every start.
    std::string home;
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        home = found->pw_dir;
    return lock_folders("/run/user", home.empty() ? nullptr : home.c_str(), "/tmp", uid);
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        // Only while the name still leads to the file we hold; a copy that opened it
        // meanwhile finds the name gone once it has the lock, and tries again.
        struct stat mine {
        }, named{};
        if (m_dir >= 0 && ::fstat(m_fd, &mine) == 0 &&
            ::fstatat(m_dir, m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(mine, named))
            ::unlinkat(m_dir, m_name.c_str(), 0);
        ::close(m_fd);
    }
    if (m_dir >= 0) ::close(m_dir);
}

bool InstanceLock::another_instance_running(const std::vector<LockFolder>& folders) {
    if (m_state != State::Undecided) return m_state == State::HeldElsewhere;
    m_state = State::Off;
    for (const LockFolder& folder : folders) {
        std::string why;
        const int dir = open_folder(folder, why);
        Outcome outcome = Outcome::Unusable;
        const std::string path = in_folder(folder.path, m_name.c_str());
        if (dir >= 0) {
            outcome = lock_in(dir, m_name, path, m_fd, why);
            if (outcome == Outcome::Held) {
                m_dir = dir;
            } else {
                ::close(dir);
            }
        }
        if (outcome != Outcome::Unusable) {
            m_state = outcome == Outcome::Held ? State::Held : State::HeldElsewhere;
            m_path = path;
            m_why_off.clear();
            break;
        }
        m_why_off += (m_why_off.empty() ? "" : "; ") + why;
    }
    if (m_state == State::Off && m_why_off.empty()) m_why_off = "no folder to put it in";
    return m_state == State::HeldElsewhere;
}

bool InstanceLock::another_instance_running() {
    const bool deciding = m_state == State::Undecided;
    const bool running = another_instance_running(lock_folders());
    if (deciding && m_state == State::Off) {
        std::fprintf(stderr,
                     "dizirar8: the single-instance rule is off, as no folder is safe for its lock: %s\n",
                     m_why_off.c_str());
    }
    return running;
}

}  // namespace dizirar8
