// The render tool's outputs: their targets, their temporary names and what a signal
// does to them.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/painter/image_canvas.h"

namespace dizirar8::render {

namespace {

// --- what the signal handlers know -------------------------------------------------

// Every signal whose default ends the process and that can be caught, apart from
// SIGXFSZ (ignored below) and the real-time ones (added at run time): those that come
// from outside, held back while a temporary name is made...
constexpr int kCleanupSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGALRM,
    SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// ...and those of a fault in the tool itself, which cannot wait.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The start of every temporary name; the pid follows, so that the next run can tell
// the leftovers of a run that was killed outright from those of one still going.
constexpr char kTempPrefix[] = ".dizirar8-render.";

enum SlotKind : int { kFree = 0, kFile = 1, kFolder = 2 };

// One slot per temporary file or folder: the trace, the PNG, the SVG and the frames.
// Plain memory, so that a handler can read it whatever the program was doing.
struct Slot {
    char path[PATH_MAX + 64];
    volatile std::sig_atomic_t kind;
};
Slot g_slots[4];
volatile std::sig_atomic_t g_progress_showing = 0;

void add_cleanup_signals(sigset_t& set) {
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

// Holds the cleanup signals back for its life: a temporary name made meanwhile is
// known to the handlers before any of them can run.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        add_cleanup_signals(set);
        ::sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

// With the signals held: a free slot for `path`, or -1 when there is none.
int remember(const std::string& path, SlotKind kind) {
    if (path.size() >= sizeof g_slots[0].path) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
        if (g_slots[i].kind != kFree) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].kind = kind;
        return i;
    }
    return -1;
}

void forget(int slot) {
    if (slot >= 0) g_slots[slot].kind = kFree;
}

// Removes a folder of frames and everything in it, with system calls only, so that a
// signal handler may call it too. Sweeps until nothing is left, since removing entries
// while reading a folder may skip some.
void remove_folder(const char* path) {
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char buffer[8192];
        bool removed = true;
        while (removed) {
            removed = false;
            ::lseek(dir, 0, SEEK_SET);
            ssize_t n;
            while ((n = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    const char* name = entry->d_name;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                    removed = ::unlinkat(dir, name, 0) == 0 || removed;
                }
            }
        }
        ::close(dir);
    }
    ::rmdir(path);
}

void say(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

const char* signal_name(int sig) {
    static constexpr struct {
        int sig;
        const char* name;
    } kNames[] = {
        {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"},     {SIGXCPU, "SIGXCPU"}, {SIGPOLL, "SIGPOLL"}, {SIGSEGV, "SIGSEGV"},
        {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
        {SIGTRAP, "SIGTRAP"},     {SIGSYS, "SIGSYS"},
#ifdef SIGSTKFLT
        {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
        {SIGPWR, "SIGPWR"},
#endif
    };
    for (const auto& n : kNames)
        if (n.sig == sig) return n.name;
    return "a real-time signal";
}

extern "C" void end_by_signal(int sig) {
    for (Slot& slot : g_slots) {
        if (slot.kind == kFile) {
            ::unlink(slot.path);
        } else if (slot.kind == kFolder) {
            remove_folder(slot.path);
        }
    }
    if (sig != SIGPIPE) {
        if (g_progress_showing) say("\n");
        say("dizirar8-render: stopped by ");
        say(signal_name(sig));
        say("; its unfinished files are removed\n");
    }
    // Ends by the signal itself, as if there had been no handler.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// --- paths ---------------------------------------------------------------------------

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(int error) {
    return std::strerror(error);
}

// Removes what runs killed outright (SIGKILL, a power cut) left in `folder`: temporary
// files and folders of ours whose run's process is gone. Whatever belongs to a live
// process, or to someone else, stays.
void sweep_dead_runs(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::size_t prefix = std::strlen(kTempPrefix);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, kTempPrefix, prefix) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(name + prefix, &end, 10);
        if (errno != 0 || end == name + prefix || *end != '.' || pid <= 0 || pid > INT_MAX) continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        if (S_ISDIR(st.st_mode)) {
            remove_folder(path.c_str());
        } else if (S_ISREG(st.st_mode)) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

// A sticky folder (such as /tmp) lets only a file's owner, the folder's owner or root
// replace the file, which the final rename does: the reason if that is not us.
std::optional<std::string> replace_forbidden(const std::string& folder, const struct stat& existing) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) return std::nullopt;
    const uid_t me = ::geteuid();
    if (me == 0 || existing.st_uid == me || st.st_uid == me) return std::nullopt;
    return std::string("Operation not permitted: it belongs to another user, in a sticky folder");
}

// Files and folders get the usual permissions rather than mkstemp's private ones.
mode_t usual_mode(mode_t full) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return full & ~mask;
}

// A hidden temporary name in `folder`, made and known to the handlers at once; the
// descriptor (-1 for a folder), or the reason on failure.
std::variant<int, std::string> make_temp(const std::string& folder, SlotKind kind, std::string& name,
                                         int& slot) {
    std::string pattern =
        (folder == "/" ? "" : folder) + "/" + kTempPrefix + std::to_string(::getpid()) + ".XXXXXX";
    SignalsHeld held;
    int fd = -1;
    if (kind == kFile) {
        fd = ::mkstemp(pattern.data());
        if (fd < 0) return reason(errno);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    } else if (::mkdtemp(pattern.data()) == nullptr) {
        return reason(errno);
    }
    name = pattern;
    slot = remember(name, kind);
    return fd;
}

// True for an empty folder.
bool holds_nothing(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// "4.1 kB", "221 TB": a size for a person to read.
std::string amount(long double bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < std::size(units)) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 || bytes >= 100 ? "%.0Lf %s" : "%.1Lf %s", bytes, units[unit]);
    return text;
}

}  // namespace

void install_signal_cleanup() {
    // A fault may come of an overflowing stack, which leaves the handler none of its own.
    static char fault_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    add_cleanup_signals(action.sa_mask);
    for (const int sig : kFaultSignals) sigaddset(&action.sa_mask, sig);
    std::vector<int> all(std::begin(kCleanupSignals), std::end(kCleanupSignals));
    all.insert(all.end(), std::begin(kFaultSignals), std::end(kFaultSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
    for (const int sig : all) {
        // A signal ignored from the start stays ignored, as under nohup or in a
        // shell's background job.
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void set_progress_showing(bool showing) {
    g_progress_showing = showing ? 1 : 0;
}

bool stdout_is_open() {
    return ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

std::optional<Target> direct_target(const std::string& path) {
    struct stat st {};
    if (path == "-") {
        if (::fstat(STDOUT_FILENO, &st) != 0) return Target{.path = path, .existing = std::nullopt};
        return Target{.path = path, .existing = st};
    }
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    bool direct = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    if (S_ISCHR(st.st_mode)) {
        // A terminal; other devices (/dev/null, /dev/full) are refused as files.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        direct = fd >= 0 && ::isatty(fd) == 1;
        if (fd >= 0) ::close(fd);
    }
    if (!direct) return std::nullopt;
    return Target{.path = path, .existing = st};
}

std::variant<Target, std::string> resolve_target(const std::string& given, bool folder) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') {
        // As opening "name/" for writing would refuse.
        if (!folder) return reason(EISDIR);
        path.pop_back();
    }
    // Follows the links of the last part one by one, since one that leads nowhere
    // still names the file that writing through it would create.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) break;
            return reason(errno);
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == 40) return reason(ELOOP);
        std::string to(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), to.data(), to.size());
        if (length < 0) return reason(errno);
        to.resize(static_cast<std::size_t>(length));
        path = to.front() == '/' ? to : folder_of(path) + "/" + to;
    }
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string in = folder_of(path);
    if (name == "." || name == ".." || path == "/") {
        // A name that is no name of its own: the folder it stands for.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return reason(errno);
        path = real;
        std::free(real);
        if (path == "/") return reason(EBUSY);
        name = path.substr(path.rfind('/') + 1);
        in = folder_of(path);
    }
    char* real = ::realpath(in.c_str(), nullptr);
    if (real == nullptr) return reason(errno);
    const std::string real_folder = real;
    std::free(real);
    Target target{.path = (real_folder == "/" ? "" : real_folder) + "/" + name, .existing = std::nullopt};
    struct stat st {};
    if (::lstat(target.path.c_str(), &st) == 0) target.existing = st;
    return target;
}

std::string without_name(const std::string& why, const std::string& temp_path) {
    const std::string prefix = temp_path + ": ";
    return why.compare(0, prefix.size(), prefix) == 0 ? why.substr(prefix.size()) : why;
}

bool lies_inside(const Target& inner, const Target& outer) {
    return inner.path.size() > outer.path.size() &&
           inner.path.compare(0, outer.path.size() + 1, outer.path + "/") == 0;
}

// --- OutputFile ----------------------------------------------------------------------

OutputFile::~OutputFile() {
    if (m_file != nullptr) std::fclose(m_file);
    if (m_unnamed >= 0) ::close(m_unnamed);
    if (!m_temp.empty() && m_unnamed < 0) ::unlink(m_temp.c_str());
    forget(m_slot);
}

std::optional<std::string> OutputFile::open() {
    const auto& existing = m_target.existing;
    const std::string folder = folder_of(m_target.path);
    if (existing) {
        // Renaming over a device (/dev/null, /dev/stdout) would replace the device itself.
        if (S_ISDIR(existing->st_mode)) return reason(EISDIR);
        if (!S_ISREG(existing->st_mode)) return std::string("not a regular file");
        // Replaced only if it could have been written in place: a read-only file stays.
        const int probe = ::open(m_target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return reason(errno);
        ::close(probe);
        if (auto why = replace_forbidden(folder, *existing)) return why;
    }
    sweep_dead_runs(folder);
    // A file with no name until it is complete: however the run ends, even by SIGKILL,
    // nothing is left of it. Where the file system cannot make one, a hidden name.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_unnamed = fd;
        m_temp = "/proc/self/fd/" + std::to_string(fd);
        // Without /proc it can be neither written by name nor linked into place.
        if (::access(m_temp.c_str(), W_OK) != 0) {
            ::close(fd);
            m_unnamed = fd = -1;
            m_temp.clear();
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return reason(errno);
    }
    if (fd < 0) {
        const auto made = make_temp(folder, kFile, m_temp, m_slot);
        if (const auto* why = std::get_if<std::string>(&made)) return *why;
        fd = std::get<int>(made);
    }
    if (existing) {
        // Root writing a user's file leaves it theirs, as writing in place would.
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
            (void)!::fchown(fd, existing->st_uid, existing->st_gid);
        ::fchmod(fd, existing->st_mode & 0777);
    } else {
        ::fchmod(fd, usual_mode(0666));
    }
    // The unnamed file's descriptor stays open to link it by; the stream gets its own.
    const int stream_fd = m_unnamed >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
    m_file = stream_fd >= 0 ? ::fdopen(stream_fd, "w") : nullptr;
    if (m_file == nullptr) {
        const int error = errno;
        if (stream_fd >= 0) ::close(stream_fd);
        if (m_unnamed < 0) ::close(fd);
        return reason(error);
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::commit() {
    if (m_file != nullptr) {
        const bool failed = std::ferror(m_file) != 0;
        const int saved = errno;
        const int closed = std::fclose(m_file);
        m_file = nullptr;
        if (failed || closed != 0) return reason(failed ? saved : errno);
    }
    if (m_unnamed >= 0) {
        // Straight to its place when nothing is there; else under a hidden name first,
        // since a link never replaces, and renamed over what is there.
        if (::linkat(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(m_unnamed);
            m_unnamed = -1;
            m_temp.clear();
            return std::nullopt;
        }
        if (errno != EEXIST) return reason(errno);
        std::string named;
        for (int attempt = 0; named.empty(); ++attempt) {
            std::string candidate;
            {
                SignalsHeld held;
                std::uint32_t bits = 0;
                if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
                    bits = static_cast<std::uint32_t>(attempt);
                char tail[16];
                std::snprintf(tail, sizeof tail, ".%08" PRIx32, bits);
                candidate = (folder_of(m_target.path) == "/" ? "" : folder_of(m_target.path)) + "/" +
                            kTempPrefix + std::to_string(::getpid()) + tail;
                m_slot = remember(candidate, kFile);
                if (::linkat(AT_FDCWD, m_temp.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    named = candidate;
                    break;
                }
                forget(m_slot);
                m_slot = -1;
            }
            if (errno != EEXIST || attempt == 20) return reason(errno);
        }
        ::close(m_unnamed);
        m_unnamed = -1;
        m_temp = named;
    }
    if (::rename(m_temp.c_str(), m_target.path.c_str()) != 0) return reason(errno);
    m_temp.clear();
    forget(m_slot);
    m_slot = -1;
    return std::nullopt;
}

// --- FramesFolder --------------------------------------------------------------------

FramesFolder::~FramesFolder() {
    if (!m_temp.empty()) remove_folder(m_temp.c_str());
    forget(m_slot);
}

std::optional<std::string> FramesFolder::open() {
    const auto& existing = m_target.existing;
    if (existing) {
        if (!S_ISDIR(existing->st_mode)) return reason(ENOTDIR);
        if (!holds_nothing(m_target.path)) return reason(ENOTEMPTY);
        // Writing frames into it would need this.
        if (::faccessat(AT_FDCWD, m_target.path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return reason(errno);
        if (auto why = replace_forbidden(folder_of(m_target.path), *existing)) return why;
    }
    sweep_dead_runs(folder_of(m_target.path));
    const auto made = make_temp(folder_of(m_target.path), kFolder, m_temp, m_slot);
    if (const auto* why = std::get_if<std::string>(&made)) return *why;
    ::chmod(m_temp.c_str(), existing ? existing->st_mode & 07777 : usual_mode(0777));
    return std::nullopt;
}

std::optional<std::string> FramesFolder::write(std::int64_t number, const ImageCanvas& canvas,
                                               bool unchanged) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", number);
    const std::string path = m_temp + "/" + name;
    if (unchanged && !m_last.empty()) {
        std::error_code error;
        std::filesystem::copy_file(m_last, path, error);
        if (error) return std::string(name) + ": " + error.message();
    } else if (auto why = canvas.write_png(path)) {
        return std::string(name) + ": " + without_name(*why, path);
    }
    m_last = path;
    ++m_written;
    struct stat st {};
    m_latest = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : 0;
    m_used += m_latest;
    return std::nullopt;
}

std::optional<std::string> FramesFolder::check_room(std::int64_t total, std::int64_t per_pass) const {
    struct statvfs fs {};
    if (m_written == 0 || total <= m_written || ::statvfs(m_temp.c_str(), &fs) != 0) return std::nullopt;
    const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : 512;
    const auto rest = static_cast<long double>(total - m_written);
    const auto used = static_cast<long double>(m_used);
    // A frame holds all that its pass has drawn so far, so the frames of a pass only
    // grow: in the first pass the rest of it takes at least the last frame's room
    // each, and each later pass as much as the first would; once a pass is whole, the
    // average so far is a pass's own. Either way the estimate errs low.
    long double need =
        used + rest * static_cast<long double>(std::max<std::uint64_t>(block, m_used / m_written));
    if (per_pass > 0 && m_written < per_pass) {
        const auto in_pass = static_cast<long double>(std::min(total, per_pass) - m_written);
        const long double first_pass = used + static_cast<long double>(per_pass - m_written) *
                                                  static_cast<long double>(std::max(block, m_latest));
        need = used + in_pass * static_cast<long double>(std::max(block, m_latest)) +
               static_cast<long double>(std::max<std::int64_t>(0, total - per_pass)) * first_pass /
                   static_cast<long double>(per_pass);
    }
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * block;
    if (need - used > static_cast<long double>(free)) {
        const std::string so_far =
            m_written == 1 ? "the first took " : "the first " + std::to_string(m_written) + " took ";
        return std::to_string(total) + " frames need about " + amount(need) + " (" + so_far +
               amount(static_cast<long double>(m_used)) + "), more than the " +
               amount(static_cast<long double>(free + m_used)) + " free there";
    }
    // File systems with no fixed number of files report none at all.
    if (fs.f_files != 0 && rest > fs.f_favail) {
        return std::to_string(total) + " frames need as many files, and there is room for " +
               std::to_string(fs.f_favail) + " more there";
    }
    return std::nullopt;
}

std::optional<std::string> FramesFolder::commit() {
    if (::rename(m_temp.c_str(), m_target.path.c_str()) != 0) return reason(errno);
    m_temp.clear();
    forget(m_slot);
    m_slot = -1;
    return std::nullopt;
}

}  // namespace dizirar8::render
