// Child processes for the end-to-end tests (see process.h).
#include "harness/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts programs with fork and exec, follows them with waitpid, and reads /proc to learn about
// processes the tests did not start themselves. A Process owns one child: its constructor returns
// only after exec has succeeded, and running() and kill() reap the child and store the result in
// m_status. Once m_status is set no more signals are sent, because the freed process number may
// belong to someone else. run_helper pairs a Process with a TempDir for commands that end by
// themselves.
extern char** environ;

namespace e2e {

Environment clean_environment() {
    static const char* const k_private[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY",
                                            "XSCREENSAVER_WINDOW"};
    Environment env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only the first '=' splits, so "A=b=c" becomes A with the value "b=c"; an entry without
        // one is dropped.
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* name : k_private) env.erase(name);
    return env;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.exited) return out << "exit status " << status.code;
    return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
}

namespace {

// A raw status of neither form leaves the defaults, exited false and signal 0.
ExitStatus decode(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Environment& env, const Redirect& redirect) {
    // Everything the child needs is prepared before fork: after it, the child only
    // makes system calls.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers are taken only once env_text is complete: a later push_back could move the
    // strings and leave envp dangling.
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string out = redirect.stdout_path.empty() ? "/dev/null" : redirect.stdout_path;
    const std::string err = redirect.stderr_path.empty() ? "/dev/null" : redirect.stderr_path;
    const pid_t parent = getpid();

    int report[2];  // carries the child's errno if exec fails; closed by a successful exec
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    m_pid = fork();
    if (m_pid < 0) {
        close(report[0]);
        close(report[1]);
        throw std::runtime_error("cannot fork for " + argv[0]);
    }
    if (m_pid == 0) {
        // A group of its own, so that killing the group ends whatever the child starts
        // and a Ctrl-C at the terminal reaches the test first; and death with the test
        // process, so that a test killed by a timeout leaves no server or show behind.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process ended between fork and prctl, the death signal was armed too late to
        // fire; a changed parent reveals that case.
        if (getppid() != parent) _exit(127);
        // The signal mask and ignored signals survive exec, so without this reset a program could
        // start deaf to a signal that a test sends it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        // dup2 onto another descriptor drops close-on-exec; onto itself it must be dropped
        // by hand.
        auto place = [](int fd, int target) {
            return fd == target ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, target) == target;
        };
        // Descriptor 3 is filled before the files are opened; otherwise one of the opens could
        // receive number 3 and then be overwritten.
        bool placed = redirect.pass_fd < 0 || place(redirect.pass_fd, 3);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        placed = placed && in >= 0 && out_fd >= 0 && err_fd >= 0 && place(in, 0) && place(out_fd, 1) &&
                 place(err_fd, 2);
        if (!placed) {
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        // execvpe looks argv[0] up on the PATH of the test process, not the one in envp, and
        // returns only on failure.
        execvpe(args[0], args.data(), envp.data());
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file after
    // a successful exec.
    close(report[1]);
    int error = 0;
    // Blocks until exec closes the pipe, which gives 0 bytes, or the child sends its errno, which
    // gives a whole int.
    const bool failed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (failed) {
        // The destructor does not run for a constructor that throws, so the failed child is reaped
        // here.
        int raw = 0;
        waitpid(m_pid, &raw, 0);
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

Process::Process(Process&& other) noexcept : m_pid(other.m_pid), m_status(other.m_status) {
    // The moved-from object no longer has a child, so its destructor cannot kill the one now owned
    // here.
    other.m_pid = -1;
}

Process::~Process() {
    if (m_pid > 0 && !m_status) kill();
}

bool Process::running() {
    if (m_pid <= 0 || m_status) return false;
    int raw = 0;
    // Gives 0 while the child runs. A child can be reaped only once, so its status is stored at
    // once and later calls stop at the check above.
    const pid_t done = waitpid(m_pid, &raw, WNOHANG);
    if (done == m_pid) {
        m_status = decode(raw);
        return false;
    }
    return true;
}

std::optional<ExitStatus> Process::wait_for_exit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        // The child is looked at before the clock, so even a zero timeout notices one that has
        // already ended.
        if (Clock::now() >= deadline) return std::nullopt;
        sleep_for(milliseconds(2));
    }
    return m_status;
}

void Process::send_signal(int sig) {
    // The check on m_pid matters: kill(-1, sig) would signal every process this user may signal.
    if (m_pid > 0 && !m_status) ::kill(m_pid, sig);
}

void Process::kill() {
    if (m_pid <= 0 || m_status) return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    int raw = 0;
    while (waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
    }
    m_status = decode(raw);
}

ExitStatus run_helper(const std::vector<std::string>& argv, const Environment& env, milliseconds timeout,
                      std::string* output) {
    // Declared before `helper` and so destroyed after it: the child is gone before its output
    // directory is removed.
    TempDir scratch("dizirar8-helper");
    const std::string out_path = scratch.path() + "/out";
    Process helper(argv, env, Redirect{out_path, scratch.path() + "/err"});
    const auto status = helper.wait_for_exit(timeout);
    // Read before the timeout is handled, so the caller gets partial output even when this
    // function throws.
    if (output != nullptr) *output = read_file(out_path);
    if (!status) {
        helper.kill();
        throw std::runtime_error(argv[0] + " did not finish in time");
    }
    return *status;
}

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` must be writable and holds the real name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    m_path = pattern;  // mkdtemp makes it 0700
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<pid_t> descendants(pid_t ancestor, const std::string& name) {
    struct Entry {
        pid_t pid, parent;
        std::string name;
    };
    std::vector<Entry> entries;
    for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
        const std::string base = dir.path().filename();
        if (base.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::string stat = read_file(dir.path() / "stat");
        // For "12 (a) b) S 7" the last ')' gives the name "a) b" and the parent 7. A process that
        // ended meanwhile reads as empty text and is skipped.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        entries.push_back({std::stoi(base), parent, stat.substr(open + 1, close - open - 1)});
    }
    std::vector<pid_t> family{ancestor}, found;
    // `family` grows while it is walked: if 5 started 6 and 6 started 7, ancestor 5 adds 6, and 6
    // then adds 7. A process whose name does not match is still followed to its children.
    for (std::size_t i = 0; i < family.size(); ++i) {
        for (const Entry& e : entries) {
            if (e.parent != family[i]) continue;
            family.push_back(e.pid);
            if (name.empty() || e.name == name) found.push_back(e.pid);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool ended(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // No ')' means that the entry in /proc is gone; otherwise the state letter follows the
    // parenthesis and a space.
    return close == std::string::npos || stat.compare(close + 1, 2, " Z") == 0;
}

std::string environment_of(pid_t pid, const std::string& name) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/environ");
    const std::string wanted = name + "=";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        // Entries are separated by NUL and compared from their start; the '=' in `wanted` keeps
        // PATH from matching PATHEXT.
        if (text.compare(at, wanted.size(), wanted) == 0) return text.substr(at + wanted.size(), end - at - wanted.size());
        at = end + 1;
    }
    return {};
}

// A file that cannot be opened gives an empty string, not an error; descendants() and ended() rely
// on this for processes that vanish.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void sleep_for(milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace e2e
