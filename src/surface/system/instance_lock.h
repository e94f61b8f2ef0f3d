// One show per user at a time: an exclusive lock on a file that only this user can
// open, in a folder that no other user can write in, held for the life of the process.
// The system drops it when the process ends in any way, so a killed show leaves
// nothing behind that blocks the next one, and no other user can hold it to keep the
// show from starting.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dizirar8 {

// A folder the lock file may lie in.
struct LockFolder {
    enum class Kind {
        Given,  // named by the user's environment; must exist
        Cache,  // the user's cache folder; made if missing
        Own,    // a folder of the program's own in a shared one: made if missing, never
                // followed if a link, and its mode mended if it is ours but open to others
    };
    std::string path;
    Kind kind = Kind::Given;

    bool operator==(const LockFolder&) const = default;
};

// The file's name inside the folder that holds it.
inline constexpr char kLockFileName[] = "dizirar8.lock";

// The folders to try, first choice first: `runtime_dir` ($XDG_RUNTIME_DIR), then the
// cache folder (`cache_home`, $XDG_CACHE_HOME, else `home`/.cache), then
// `shared`/dizirar8-`uid`. A variable that is unset (null) or not an absolute path
// counts as unset.
std::vector<LockFolder> lock_folders(const char* runtime_dir, const char* cache_home, const char* home,
                                     const std::string& shared, uid_t uid);
// The same from the environment, /tmp and the effective user.
std::vector<LockFolder> lock_folders();

class InstanceLock {
public:
    InstanceLock() = default;
    // Releases the lock if this object holds it.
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
    int m_fd = -1;
    std::string m_path;
    std::string m_why_off;
};

}  // namespace dizirar8
