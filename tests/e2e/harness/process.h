// Child processes for the end-to-end tests: started with their own environment and
// process group, waited for with a timeout, and killed when their owner goes away so
// that a failed check never leaves a program or an X server behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The environment handed to a child, name → value.
using Environment = std::map<std::string, std::string>;

// This process's environment without the variables that point a child at a display or
// a runtime directory: each test sets its own.
Environment clean_environment();

// How a child ended, as waitpid reports it.
struct ExitStatus {
    bool exited = false;  // ended by exit(), with `code`
    int code = 0;
    int signal = 0;  // the signal that killed it, when it did not exit

    bool clean() const { return exited && code == 0; }
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// Where a child's standard output and error go; empty is /dev/null.
struct Redirect {
    std::string stdout_path;
    std::string stderr_path;
    int pass_fd = -1;  // a descriptor of ours that the child sees as descriptor 3
};

class Process {
public:
    // Starts argv[0] (searched on PATH) in a new process group; the child is killed
    // if this process dies first. Throws on failure.
    Process(const std::vector<std::string>& argv, const Environment& env, const Redirect& redirect = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    // Kills the whole group if the child has not been reaped yet.
    ~Process();

    pid_t pid() const { return m_pid; }
    // True while the child has not ended; reaps it once it has.
    bool running();
    // Waits up to `timeout` for the end; nothing when it still runs then.
    std::optional<ExitStatus> wait_for_exit(milliseconds timeout);
    // Sends `sig` to the child alone.
    void send_signal(int sig);
    // SIGKILL to the group, then reaps the child.
    void kill();

private:
    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
};

// Runs a short helper (xdotool, wmctrl, xwininfo…) to its end and returns its status;
// a helper that hangs is killed after `timeout`.
ExitStatus run_helper(const std::vector<std::string>& argv, const Environment& env,
                      milliseconds timeout = milliseconds(10000), std::string* output = nullptr);

// A fresh 0700 directory under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The processes started, at any depth, by `ancestor` (those whose command name is
// `name`, unless it is empty), in the order of their ids; for the programs that a
// daemon under test starts itself.
std::vector<pid_t> descendants(pid_t ancestor, const std::string& name = "");
// Whether `pid` has ended: gone, or a zombie that its parent has not reaped yet.
bool ended(pid_t pid);
// The value of `name` in the environment `pid` was started with; empty when unset.
std::string environment_of(pid_t pid, const std::string& name);

std::string read_file(const std::string& path);
void sleep_for(milliseconds duration);

}  // namespace e2e
