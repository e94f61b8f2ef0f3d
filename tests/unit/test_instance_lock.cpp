// The single-instance lock: where its file lies, when another copy counts as running
// (other processes play that copy here), and the files it refuses to trust.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "surface/system/instance_lock.h"

namespace dizirar8 {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Another process that takes the lock at `path` and keeps it until released. Only
// system calls run in the child, which ends with _exit so that nothing of the test
// runs twice.
class OtherCopy {
public:
    explicit OtherCopy(const std::string& path) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            char answer = 'n';
            {
                InstanceLock lock;
                if (!lock.another_instance_running(path) && lock.held()) answer = 'y';
                (void)!write(ready[1], &answer, 1);
                char byte;
                (void)!read(release[0], &byte, 1);  // returns when the parent closes its end
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char answer = 'n';
        m_holding = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~OtherCopy() { end(); }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    bool holding() const { return m_holding; }
    // Lets the process end and waits until it has.
    void end() {
        if (m_release >= 0) close(m_release);
        m_release = -1;
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

// Whether a process other than this one could take the lock at `path` now.
bool free_for_others(const std::string& path) {
    OtherCopy other(path);
    return other.holding();
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/dizirar8-lock-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_dir = templ;
        m_env.emplace("XDG_RUNTIME_DIR", m_dir.c_str());
        m_path = (m_dir / "dizirar8.lock").string();
    }
    void TearDown() override {
        m_env.reset();
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::string m_path;
    std::optional<ScopedEnv> m_env;
};

TEST_F(InstanceLockTest, LiesInTheRuntimeDirectoryWhenThatIsUsable) {
    const std::string fallback = "/tmp/dizirar8-" + std::to_string(geteuid()) + ".lock";
    fs::create_directory(m_dir / "sub");
    const std::string plain_file = (m_dir / "file").string();
    close(open(plain_file.c_str(), O_CREAT | O_WRONLY, 0600));
    const struct {
        const char* name;
        std::optional<std::string> runtime_dir;
        std::string path;
    } cases[] = {
        {"a usable directory", m_dir.string(), m_path},
        {"with a trailing slash", m_dir.string() + "/", m_path},
        {"unset", std::nullopt, fallback},
        {"empty", "", fallback},
        {"relative", "relative/dir", fallback},
        {"missing", (m_dir / "missing").string(), fallback},
        {"a file", plain_file, fallback},
    };
    for (const auto& c : cases) {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime_dir ? c.runtime_dir->c_str() : nullptr);
        EXPECT_EQ(instance_lock_path(), c.path) << c.name;
    }
}

TEST_F(InstanceLockTest, AnotherCopyRunsExactlyWhileSomeOtherProcessHoldsTheLock) {
    using Other = std::optional<OtherCopy>;
    const struct {
        const char* name;
        void (*arrange)(Other&, const std::string&);
        bool running;
    } cases[] = {
        {"nobody holds it", [](Other&, const std::string&) {}, false},
        {"a live process holds it", [](Other& other, const std::string& p) { other.emplace(p); }, true},
        {"its holder has died",
         [](Other& other, const std::string& p) {
             other.emplace(p);
             other->end();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_path);
        Other other;
        c.arrange(other, m_path);
        if (other) {
            ASSERT_TRUE(other->holding());
        }
        InstanceLock lock;
        EXPECT_EQ(lock.another_instance_running(), c.running);
        EXPECT_EQ(lock.held(), !c.running);
    }
}

TEST_F(InstanceLockTest, KeepsTheLockForItsLifeAndReleasesItAfter) {
    std::optional<InstanceLock> lock(std::in_place);
    ASSERT_FALSE(lock->another_instance_running());
    ASSERT_TRUE(lock->held());
    // Asking again does not let go of it.
    EXPECT_FALSE(lock->another_instance_running());
    EXPECT_FALSE(free_for_others(m_path));
    // A private file: only its owner may open it.
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    lock.reset();
    EXPECT_TRUE(free_for_others(m_path));
}

TEST_F(InstanceLockTest, DistrustsFilesThatAreNotItsOwnAndSoRunsAnyway) {
    // Each case plants something at the lock's path; a copy that trusted it could be
    // kept from running, or be made to lock or create a file elsewhere.
    const std::string elsewhere = (m_dir / "elsewhere").string();
    const auto link_elsewhere = [&](const std::string& p) { (void)!symlink(elsewhere.c_str(), p.c_str()); };
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        bool target_held;  // another process holds the file the link points to
        bool needs_root;
    } cases[] = {
        {"a symbolic link to a missing file", link_elsewhere, false, false},
        {"a symbolic link to a file another process holds", link_elsewhere, true, false},
        {"a named pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, false, false},
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, false, false},
        {"a file of another user",
         [](const std::string& p) {
             close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
             (void)!chown(p.c_str(), 65534, 65534);
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to someone else.
        if (c.needs_root && geteuid() != 0) continue;
        fs::remove_all(m_path);
        fs::remove_all(elsewhere);
        c.plant(m_path);
        std::optional<OtherCopy> holder;
        if (c.target_held) {
            close(open(elsewhere.c_str(), O_CREAT | O_WRONLY, 0600));
            holder.emplace(elsewhere);
            ASSERT_TRUE(holder->holding());
        }
        InstanceLock lock;
        EXPECT_FALSE(lock.another_instance_running());
        EXPECT_FALSE(lock.held());
        if (!c.target_held) {
            EXPECT_FALSE(fs::exists(elsewhere)) << "created through the link";
        }
    }
}

}  // namespace
}  // namespace dizirar8
