// The single-instance lock: flock on a private file in a private folder, taken
// without waiting, one file per display.
#include "platform/posix/instance_lock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
// A folder that may be made is made only when `may_make`.
int open_folder(const LockFolder& folder, bool may_make, std::string& why) {
    const bool own = folder.kind == LockFolder::Kind::Own;
    if (folder.kind == LockFolder::Kind::Cache && may_make) {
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
    if (folder.kind != LockFolder::Kind::Runtime && may_make && ::mkdir(folder.path.c_str(), 0700) != 0 &&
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

std::string lock_file_name(WindowSystem system, const char* display, const char* runtime_dir,
                           bool (*this_machine)(std::string_view host)) {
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
    if (colon == std::string_view::npos) return "dizirar8-x11-" + hex_hash(value) + ".lock";
    std::string_view host = value.substr(0, colon);
    std::string_view number = value.substr(colon + 1);
    std::string_view screen;
    if (const auto dot = number.find('.'); dot != std::string_view::npos) {
        screen = number.substr(dot + 1);
        number = number.substr(0, dot);
    }
    for (const std::string_view protocol : {"unix/", "tcp/", "inet/", "inet6/"}) {
        if (host.starts_with(protocol)) {
            host = host.substr(protocol.size());
            break;
        }
    }
    if (host == "unix") host = {};
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(number) || (!screen.empty() && !digits(screen))) {
        return "dizirar8-x11-" + hex_hash(value) + ".lock";
    }
    // ":0", ":00" and "unix:0.0" are the same display and screen; each screen of a
    // display is a show of its own, since a show covers only the screen it is on.
    std::string n = std::to_string(std::stoul(std::string(number)));
    if (const unsigned long s = screen.empty() ? 0 : std::stoul(std::string(screen)); s != 0) {
        n += "." + std::to_string(s);
    }
    // A server reached by a name of this machine ("localhost:0", its own host name or
    // address) is the one its local name reaches.
    if (host.empty() || (this_machine != nullptr && this_machine(host))) return "dizirar8-x11-" + n + ".lock";
    return "dizirar8-x11-" + hex_hash(std::string(host) + ":" + n) + ".lock";
}

bool names_this_machine(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto same_name = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (host.empty() || same_name(host, "localhost")) return true;
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0 && same_name(host, own)) return true;

    // Every address the name stands for must be one of this machine's.
    const std::string name(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) interfaces = nullptr;
    const auto ours = [&](const sockaddr* address) {
        if (address->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) return true;
        } else if (address->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
            if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127) return true;
        } else {
            return false;
        }
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            const sockaddr* mine = i->ifa_addr;
            if (mine == nullptr || mine->sa_family != address->sa_family) continue;
            if (mine->sa_family == AF_INET &&
                reinterpret_cast<const sockaddr_in*>(mine)->sin_addr.s_addr ==
                    reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr)
                return true;
            if (mine->sa_family == AF_INET6 &&
                std::memcmp(&reinterpret_cast<const sockaddr_in6*>(mine)->sin6_addr,
                            &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                            sizeof(in6_addr)) == 0)
                return true;
        }
        return false;
    };
    bool all = true;
    for (const addrinfo* a = found; a != nullptr && all; a = a->ai_next) all = ours(a->ai_addr);
    if (interfaces != nullptr) ::freeifaddrs(interfaces);
    ::freeaddrinfo(found);
    return all;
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
    release();
}

void InstanceLock::release() {
    for (const Held& held : m_held) {
        // Only while the name still leads to the file we hold; a copy that opened it
        // meanwhile finds the name gone once it has the lock, and tries again.
        struct stat mine {
        }, named{};
        if (::fstat(held.fd, &mine) == 0 &&
            ::fstatat(held.dir, m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(mine, named))
            ::unlinkat(held.dir, m_name.c_str(), 0);
        ::close(held.fd);
        ::close(held.dir);
    }
    m_held.clear();
}

bool InstanceLock::another_instance_running(const std::vector<LockFolder>& folders) {
    if (m_state != State::Undecided) return m_state == State::HeldElsewhere;
    m_state = State::Off;
    // The lock is taken in every folder that will do, not only the first: a copy that
    // started before the runtime folder was made holds it in a later one, and one that
    // starts after must meet it there. A folder that stays (the cache, our own) is made
    // if missing until one of them is held; the runtime folder may go at the end of the
    // session, and the lock in it with it.
    bool lasting_held = false;
    for (const LockFolder& folder : folders) {
        std::string why;
        const int dir = open_folder(folder, !lasting_held, why);
        if (dir < 0) {
            m_why_off += (m_why_off.empty() ? "" : "; ") + why;
            continue;
        }
        const std::string path = in_folder(folder.path, m_name.c_str());
        int fd = -1;
        const Outcome outcome = lock_in(dir, m_name, path, fd, why);
        if (outcome == Outcome::Held) {
            m_held.push_back({fd, dir});
            if (m_path.empty()) m_path = path;
            lasting_held = lasting_held || folder.kind != LockFolder::Kind::Runtime;
            continue;
        }
        ::close(dir);
        if (outcome == Outcome::HeldElsewhere) {
            release();
            m_state = State::HeldElsewhere;
            m_path = path;
            m_why_off.clear();
            return true;
        }
        m_why_off += (m_why_off.empty() ? "" : "; ") + why;
    }
    if (!m_held.empty()) {
        m_state = State::Held;
        m_why_off.clear();
    } else if (m_why_off.empty()) {
        m_why_off = "no folder to put it in";
    }
    return false;
}

bool InstanceLock::another_instance_running() {
    return another_instance_running(lock_folders());
}

}  // namespace dizirar8
