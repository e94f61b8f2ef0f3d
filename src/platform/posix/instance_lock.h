// One show per user and display at a time: an exclusive lock on a file that only this
// user can open, in a folder that no other user can write in, held for the life of the
// process. The system drops it when the process ends in any way, so a killed show
// leaves nothing behind that blocks the next one, and no other user can hold it to keep
// the show from starting. The folder is found from the user id alone where it can be,
// so shows started from different environments (a session, a cron job, ssh) meet.
#pragma once

#include <sys/types.h>

#include <string>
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

// The lock file's name for one display, so that a show on one display does not keep
// one from starting on another: "dizirar8-x11-N.lock" for the local X display N (the
// screen does not matter: a show covers them all), else a hash of the display's
// identity, "dizirar8-x11-<hex>.lock" for host:number or "dizirar8-wayland-<hex>.lock"
// for the compositor's socket. For Wayland `display` is $WAYLAND_DISPLAY (unset is
// "wayland-0"), found in `runtime_dir` unless it is an absolute path, with its links
// resolved where it exists; for X11 it is
// $DISPLAY, "[protocol/]host:number[.screen]", where a host of "unix" or none is the
// local machine. Nothing of the value reaches the name outside a strict character set.
std::string lock_file_name(WindowSystem system, const char* display, const char* runtime_dir);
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

    // Decides on the first call and keeps the answer: takes the lock in the first of
    // `folders` that is safe for it and answers true exactly when another copy holds it
    // there. A folder that others may write in, or that is not ours, is passed over.
    // A file there that is not a lock of ours to trust (another user's, open to others,
    // a link, a pipe) is replaced by a fresh one, since someone else may hold it open.
    // When no folder will do, no lock is taken and the answer is false: the show runs.
    bool another_instance_running(const std::vector<LockFolder>& folders);
    // The same in lock_folders(); when no lock can be had, says once on stderr why the
    // single-instance rule is off.
    bool another_instance_running();

    bool held() const { return m_fd >= 0; }
    // The lock file, once held or found held by another copy.
    const std::string& path() const { return m_path; }
    // Why no safe lock could be had, naming each folder tried; empty otherwise.
    const std::string& why_off() const { return m_why_off; }

private:
    enum class State { Undecided, Held, HeldElsewhere, Off };
    State m_state = State::Undecided;
    std::string m_name;
    int m_fd = -1;
    int m_dir = -1;  // the folder it is held in
    std::string m_path;
    std::string m_why_off;
};

}  // namespace dizirar8
