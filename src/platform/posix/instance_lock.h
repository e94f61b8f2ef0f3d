// One show per user and display at a time: an exclusive lock on a file that only this
// user can open, in a folder that no other user can write in, held for the life of the
// process. The system drops it when the process ends in any way, so a killed show
// leaves nothing behind that blocks the next one, and no other user can hold it to keep
// the show from starting. The folder is found from the user id alone where it can be,
// so shows started from different environments (a session, a cron job, ssh) meet.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dizirar8 {

// A folder the lock file may lie in.
struct LockFolder {
    enum class Kind {
        Runtime,  // the user's runtime folder: must exist, be ours and closed to others
        Cache,    // the user's cache folder; made if missing
        Own,      // a folder of the program's own in a shared one: made if missing, never
                  // followed if a link, and its mode mended if it is ours but open to others
    };
    std::string path;
    Kind kind = Kind::Runtime;

    bool operator==(const LockFolder&) const = default;
};

// The window system whose display a show runs on.
enum class WindowSystem { X11, Wayland };

// Whether a display's host names this machine: "localhost", its own host name, or a
// name whose every address is a loopback address or one of its interfaces'.
bool names_this_machine(std::string_view host);

// The lock file's name for one display, so that a show on one display does not keep
// one from starting on another: "dizirar8-x11-N.lock" for screen 0 of the X display N
// of this machine, "dizirar8-x11-N.S.lock" for its screen S (a show covers one screen),
// else a hash of the display's identity, "dizirar8-x11-<hex>.lock" for host:number.screen
// or "dizirar8-wayland-<hex>.lock" for the compositor's socket. For Wayland `display`
// is $WAYLAND_DISPLAY (unset is "wayland-0"), found in `runtime_dir` unless it is an
// absolute path, with its links resolved where it exists; for X11 it is $DISPLAY,
// "[protocol/]host:number[.screen]", where a host of "unix" or none, or one that
// `this_machine` says names this machine, is the local machine: the same server by
// another name is the same display. Nothing of the value reaches the name outside a
// strict character set.
std::string lock_file_name(WindowSystem system, const char* display, const char* runtime_dir,
                           bool (*this_machine)(std::string_view host) = names_this_machine);
// The same from the environment.
std::string lock_file_name(WindowSystem system);

// The folders to try, first choice first: `runtime_root`/`uid` (/run/user/UID, where
// the system makes one per logged-in user), then the cache folder `home`/.cache, then
// `shared`/dizirar8-`uid`. A home that is unset (null) or not an absolute path counts
// as none.
std::vector<LockFolder> lock_folders(const std::string& runtime_root, const char* home,
                                     const std::string& shared, uid_t uid);
// The same from /run/user, the effective user's home in the user database, and /tmp.
// No environment variable plays a part ($XDG_RUNTIME_DIR, $XDG_CACHE_HOME, $HOME): a
// show started from a cron job or over ssh must find the lock of the session's show.
std::vector<LockFolder> lock_folders();

class InstanceLock {
public:
    // A lock in the file `file_name` of whichever folder it is taken in.
    explicit InstanceLock(std::string file_name) : m_name(std::move(file_name)) {}
    // Releases the lock if this object holds it, and removes its file: the next copy
    // makes a fresh one, and one that opened this file meanwhile sees it is gone.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Decides on the first call and keeps the answer: takes the lock in each of
    // `folders` that is safe for it, and answers true exactly when another copy holds it
    // in one of them (then none is kept). A folder that others may write in, or that is
    // not ours, is passed over. A file there that is not a lock of ours to trust
    // (another user's, open to others, a link, a pipe) is replaced by a fresh one, since
    // someone else may hold it open. When no folder will do, no lock is taken, the
    // answer is false and why_off() says why: the rule cannot be kept.
    bool another_instance_running(const std::vector<LockFolder>& folders);
    // The same in lock_folders().
    bool another_instance_running();

    bool held() const { return !m_held.empty(); }
    // The lock file in the first folder it is held in, or where another copy holds it.
    const std::string& path() const { return m_path; }
    // Why no safe lock could be had, naming each folder tried; empty otherwise.
    const std::string& why_off() const { return m_why_off; }

private:
    void release();

    enum class State { Undecided, Held, HeldElsewhere, Off };
    struct Held {
        int fd;   // the lock file, locked
        int dir;  // the folder it lies in
    };
    State m_state = State::Undecided;
    std::string m_name;
    std::vector<Held> m_held;
    std::string m_path;
    std::string m_why_off;
};

}  // namespace dizirar8
