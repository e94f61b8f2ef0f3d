// The single-instance lock: which folders it tries, when another copy counts as
// running (other processes play that copy here), the folders it passes over and the
// files it replaces rather than trust.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "surface/system/instance_lock.h"

namespace dizirar8 {
namespace {

namespace fs = std::filesystem;
using Kind = LockFolder::Kind;

TEST(LockFolders, PutTheRuntimeFolderFirstThenTheCacheThenAFolderOfOurOwn) {
    const std::string own = "/tmp/dizirar8-1000";
    const struct {
        const char* name;
        const char *runtime, *cache, *home;
        std::vector<LockFolder> folders;
    } cases[] = {
        {"all set",
         "/run/user/1000",
         "/c",
         "/home/u",
         {{"/run/user/1000", Kind::Given}, {"/c", Kind::Cache}, {own, Kind::Own}}},
        {"no runtime folder", nullptr, "/c", "/home/u", {{"/c", Kind::Cache}, {own, Kind::Own}}},
        {"a relative runtime folder",
         "run",
         nullptr,
         "/home/u",
         {{"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"an empty runtime folder",
         "",
         nullptr,
         "/home/u",
         {{"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"no cache folder set",
         "/r",
         nullptr,
         "/home/u",
         {{"/r", Kind::Given}, {"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"a relative cache folder",
         "/r",
         "cache",
         "/home/u",
         {{"/r", Kind::Given}, {"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"trailing slashes",
         "/r//",
         "/c/",
         "/home/u/",
         {{"/r", Kind::Given}, {"/c", Kind::Cache}, {own, Kind::Own}}},
        {"home at the root", nullptr, nullptr, "/", {{"/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"nothing set", nullptr, nullptr, nullptr, {{own, Kind::Own}}},
        {"a relative home", nullptr, nullptr, "home", {{own, Kind::Own}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lock_folders(c.runtime, c.cache, c.home, "/tmp", 1000), c.folders) << c.name;
    }
}

// Another process that runs `take` and, when it answers true, keeps what it took until
// released. Only system calls and the lock run in the child, which ends with _exit so
// that nothing of the test runs twice.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<bool()>& take) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            const char answer = take() ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char byte;
            (void)!read(release[0], &byte, 1);  // returns when the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char answer = 'n';
        m_holding = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~OtherProcess() { end(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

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

// Another copy of the program, taking the lock in `folders`.
std::function<bool()> copy_in(const std::vector<LockFolder>& folders) {
    return [folders] {
        auto* lock = new InstanceLock;  // kept for the child's life
        return !lock->another_instance_running(folders) && lock->held();
    };
}

// Any process that opens `path` for reading and holds a lock on it: what a user who
// could open the file can do to it.
std::function<bool()> flock_on(const std::string& path) {
    return [path] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    };
}

// A private file at `path` with this mode, whatever the umask.
void make_file(const std::string& path, mode_t mode) {
    close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    chmod(path.c_str(), mode);
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/dizirar8-lock-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_dir = templ;
        m_folders = {{m_dir.string(), Kind::Given}};
        m_path = (m_dir / kLockFileName).string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Whether another copy could take the lock in the same folders now.
    bool free_for_another_copy() const { return OtherProcess(copy_in(m_folders)).holding(); }

    // The file at the lock's name is one that only we can open, with no other name.
    void expect_private_lock_file() const {
        struct stat st {};
        ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
    }

    fs::path m_dir;
    std::vector<LockFolder> m_folders;
    std::string m_path;
};

TEST_F(InstanceLockTest, AnotherCopyRunsExactlyWhileSomeOtherProcessHoldsTheLock) {
    using Other = std::optional<OtherProcess>;
    const struct {
        const char* name;
        void (*arrange)(Other&, const std::vector<LockFolder>&);
        bool running;
    } cases[] = {
        {"nobody holds it", [](Other&, const std::vector<LockFolder>&) {}, false},
        {"a live copy holds it",
         [](Other& other, const std::vector<LockFolder>& f) { other.emplace(copy_in(f)); }, true},
        {"its holder has died",
         [](Other& other, const std::vector<LockFolder>& f) {
             other.emplace(copy_in(f));
             other->end();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_path);
        Other other;
        c.arrange(other, m_folders);
        if (other) {
            ASSERT_TRUE(other->holding());
        }
        InstanceLock lock;
        EXPECT_EQ(lock.another_instance_running(m_folders), c.running);
        EXPECT_EQ(lock.held(), !c.running);
        EXPECT_EQ(lock.path(), m_path);
        EXPECT_EQ(lock.why_off(), "");
    }
}

TEST_F(InstanceLockTest, KeepsAPrivateLockForItsLifeWhateverTheUmaskAndReleasesItAfter) {
    for (const mode_t mask : {022, 0, 0277}) {
        SCOPED_TRACE(mask);
        fs::remove(m_path);
        const mode_t old = umask(mask);
        std::optional<InstanceLock> lock(std::in_place);
        ASSERT_FALSE(lock->another_instance_running(m_folders));
        umask(old);
        ASSERT_TRUE(lock->held());
        // Asking again does not let go of it.
        EXPECT_FALSE(lock->another_instance_running(m_folders));
        EXPECT_FALSE(free_for_another_copy());
        expect_private_lock_file();
        lock.reset();
        EXPECT_TRUE(free_for_another_copy());
    }
}

// Each case plants something at the lock's name. A copy that trusted it could be kept
// from running by whoever holds it open, or be made to lock or create a file elsewhere;
// it is replaced by a private file, so the lock works again and keeps a second copy out.
TEST_F(InstanceLockTest, ReplacesAFileItCannotTrustAndHoldsTheLockOnTheNewOne) {
    const std::string elsewhere = (m_dir / "elsewhere").string();
    const auto link_elsewhere = [&](const std::string& p) { (void)!symlink(elsewhere.c_str(), p.c_str()); };
    using Plant = std::function<void(const std::string&)>;
    const struct {
        const char* name;
        Plant plant;
        bool held_by_other;  // another process holds what was planted (or what it leads to)
        bool needs_root = false;
        bool leads_nowhere = false;  // a link that following would create a file for
    } cases[] = {
        {"a symbolic link to a missing file", link_elsewhere, false, false, true},
        {"a symbolic link to a file another process holds",
         [&](const std::string& p) {
             make_file(elsewhere, 0600);
             link_elsewhere(p);
         },
         true, false},
        {"a named pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, false, false},
        {"a lock file of ours open to others", [](const std::string& p) { make_file(p, 0644); }, false,
         false},
        {"a lock file of ours open to others and held by someone",
         [](const std::string& p) { make_file(p, 0644); }, true, false},
        {"a lock file of ours with a second name",
         [&](const std::string& p) {
             make_file(p, 0600);
             (void)!link(p.c_str(), elsewhere.c_str());
         },
         false, false},
        {"a file of another user",
         [](const std::string& p) {
             make_file(p, 0600);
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
        std::optional<OtherProcess> other;
        if (c.held_by_other) {
            other.emplace(flock_on(m_path));
            ASSERT_TRUE(other->holding());
        }
        InstanceLock lock;
        EXPECT_FALSE(lock.another_instance_running(m_folders));
        EXPECT_TRUE(lock.held());
        expect_private_lock_file();
        EXPECT_FALSE(free_for_another_copy());
        if (c.leads_nowhere) {
            EXPECT_FALSE(fs::exists(elsewhere)) << "created through the link";
        }
    }
}

TEST_F(InstanceLockTest, TakesTheFirstFolderNoOneElseCanWriteInAndPassesOverTheRest) {
    std::string a = (m_dir / "a").string();
    const std::string b = (m_dir / "b").string();
    using Arrange = std::function<void()>;
    const auto folder = [](const std::string& p, mode_t mode) {
        return [p, mode] {
            fs::create_directory(p);
            chmod(p.c_str(), mode);
        };
    };
    const struct {
        const char* name;
        Kind kind;  // of the first folder, `a`
        Arrange arrange;
        bool uses_a;
        const char* why_a;  // what passing `a` over says
        bool needs_root;
    } cases[] = {
        {"a private folder", Kind::Given, folder(a, 0700), true, "", false},
        {"a folder others may read", Kind::Given, folder(a, 0755), true, "", false},
        {"a folder its group may write in", Kind::Given, folder(a, 0770), false, " may be written by others",
         false},
        {"a shared folder like /tmp", Kind::Given, folder(a, 01777), false, " may be written by others",
         false},
        {"a missing folder", Kind::Given, [] {}, false, ": No such file or directory", false},
        {"a file", Kind::Given, [&] { make_file(a, 0600); }, false, " is not a folder", false},
        {"another user's folder", Kind::Given,
         [&] {
             folder(a, 0700)();
             (void)!chown(a.c_str(), 65534, 65534);
         },
         false, " belongs to another user", true},
        {"a missing cache folder, made", Kind::Cache, [] {}, true, "", false},
        {"a cache folder in a missing one", Kind::Cache, [&] { a += "/deeper"; }, false,
         ": No such file or directory", false},
        {"a missing cache folder in another user's folder", Kind::Cache,
         [&] {
             folder(a, 0755)();
             (void)!chown(a.c_str(), 65534, 65534);
             a += "/.cache";
         },
         false, " is missing, in a folder of another user", true},
        {"a missing folder of our own, made", Kind::Own, [] {}, true, "", false},
        {"a folder of our own open to others, mended", Kind::Own, folder(a, 0777), true, "", false},
        {"a symbolic link to a private folder", Kind::Own, [&] { (void)!symlink(b.c_str(), a.c_str()); },
         false, " is a symbolic link", false},
        {"a named pipe", Kind::Own, [&] { mkfifo(a.c_str(), 0600); }, false, " is not a folder", false},
        {"a folder of another user in its place", Kind::Own,
         [&] {
             folder(a, 0777)();
             (void)!chown(a.c_str(), 65534, 65534);
         },
         false, " belongs to another user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;
        fs::remove_all(m_dir / "a");
        fs::remove_all(b);
        a = (m_dir / "a").string();
        fs::create_directory(b);
        chmod(b.c_str(), 0700);
        c.arrange();
        const std::vector<LockFolder> folders = {{a, c.kind}, {b, Kind::Given}};
        InstanceLock lock;
        EXPECT_FALSE(lock.another_instance_running(folders));
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(lock.path(), (c.uses_a ? a : b) + "/" + kLockFileName);
        if (c.uses_a) {
            // What it made or mended is private.
            struct stat st {};
            ASSERT_EQ(lstat(a.c_str(), &st), 0);
            if (c.kind != Kind::Given) {
                EXPECT_EQ(st.st_mode & 0777, 0700u);
            }
        } else {
            // With only `a` to go on there is no lock, and the reason names it.
            InstanceLock alone;
            EXPECT_FALSE(alone.another_instance_running({{a, c.kind}}));
            EXPECT_FALSE(alone.held());
            EXPECT_EQ(alone.why_off(), a + c.why_a);
        }
    }
}

TEST_F(InstanceLockTest, RunsWithoutALockWhenNoFolderWillDoAndSaysWhyForEach) {
    const std::string pipe_path = (m_dir / "pipe").string();
    mkfifo(pipe_path.c_str(), 0600);
    fs::create_directory(m_dir / "lock-is-a-folder");
    fs::create_directory(m_dir / "lock-is-a-folder" / kLockFileName);
    InstanceLock lock;
    EXPECT_FALSE(lock.another_instance_running({{(m_dir / "missing").string(), Kind::Given},
                                                {(m_dir / "lock-is-a-folder").string(), Kind::Given},
                                                {pipe_path, Kind::Own}}));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.why_off(), (m_dir / "missing").string() + ": No such file or directory; " +
                                  (m_dir / "lock-is-a-folder" / kLockFileName).string() + " is a folder; " +
                                  pipe_path + " is not a folder");
    // Nothing was left where the folder with a folder in it stood.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "lock-is-a-folder"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace dizirar8
