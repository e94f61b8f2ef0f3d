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
#include <string_view>
#include <vector>

#include "platform/posix/instance_lock.h"

namespace dizirar8 {
namespace {

namespace fs = std::filesystem;
using Kind = LockFolder::Kind;
const std::string kName = "dizirar8-x11-0.lock";

TEST(LockFolders, PutTheRuntimeFolderOfTheUserIdFirstThenTheCacheThenAFolderOfOurOwn) {
    const std::string own = "/tmp/dizirar8-1000";
    const LockFolder runtime{"/run/user/1000", Kind::Runtime};
    const struct {
        const char* name;
        const char* runtime_root;
        const char* home;
        std::vector<LockFolder> folders;
    } cases[] = {
        {"all there", "/run/user", "/home/u", {runtime, {"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"trailing slashes",
         "/run/user//",
         "/home/u/",
         {runtime, {"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"home at the root", "/run/user", "/", {runtime, {"/.cache", Kind::Cache}, {own, Kind::Own}}},
        {"no home", "/run/user", nullptr, {runtime, {own, Kind::Own}}},
        {"a relative home", "/run/user", "home", {runtime, {own, Kind::Own}}},
        {"no runtime root", "", "/home/u", {{"/home/u/.cache", Kind::Cache}, {own, Kind::Own}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lock_folders(c.runtime_root, c.home, "/tmp", 1000), c.folders) << c.name;
    }
}

// A show started from cron, ssh or a script finds the lock of the session's show.
TEST(LockFolders, AreTheSameWhateverTheEnvironmentSays) {
    const char* const names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    const std::vector<LockFolder> unset = lock_folders();
    for (const char* name : names) setenv(name, "/somewhere/else", 1);
    const std::vector<LockFolder> set = lock_folders();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    EXPECT_EQ(set, unset);
    ASSERT_FALSE(unset.empty());
    EXPECT_EQ(unset.front(), (LockFolder{"/run/user/" + std::to_string(geteuid()), Kind::Runtime}));
    for (const LockFolder& folder : set) EXPECT_EQ(folder.path.find("/somewhere/else"), std::string::npos);
}

// Shows on the same display share a name, shows on different displays do not, and no
// value can lead the name out of its folder.
TEST(LockFileName, IsOnePerDisplayAndStaysInItsFolder) {
    using enum WindowSystem;
    const struct {
        WindowSystem system;
        const char *display, *runtime;
        const char* name;  // the name, or "" for a hash in the system's form
    } cases[] = {
        {X11, ":0", nullptr, "dizirar8-x11-0.lock"},
        {X11, ":0.0", nullptr, "dizirar8-x11-0.lock"},
        {X11, ":0.00", "/r", "dizirar8-x11-0.lock"},
        {X11, "unix:0", nullptr, "dizirar8-x11-0.lock"},
        {X11, ":00", nullptr, "dizirar8-x11-0.lock"},
        {X11, ":12", nullptr, "dizirar8-x11-12.lock"},
        // Each screen of a display has a show of its own.
        {X11, ":0.1", "/r", "dizirar8-x11-0.1.lock"},
        {X11, "unix/unix:0.2", nullptr, "dizirar8-x11-0.2.lock"},
        // This machine's server by the names that reach it over the network.
        {X11, "localhost:10.0", nullptr, "dizirar8-x11-10.lock"},
        {X11, "LocalHost:10", nullptr, "dizirar8-x11-10.lock"},
        {X11, "tcp/localhost:72", nullptr, "dizirar8-x11-72.lock"},
        {X11, "127.0.0.1:72", nullptr, "dizirar8-x11-72.lock"},
        {X11, "127.0.1.1:72.1", nullptr, "dizirar8-x11-72.1.lock"},
        {X11, "::1:72", nullptr, "dizirar8-x11-72.lock"},
        {X11, "inet6/[::1]:72", nullptr, "dizirar8-x11-72.lock"},
        {X11, "192.0.2.7:72", nullptr, ""},
        {X11, ":0.x", nullptr, ""},
        {X11, "../../etc/passwd:1", nullptr, ""},
        {X11, "/tmp/launch-x/org.x:0", nullptr, ""},
        {X11, "nonsense", nullptr, ""},
        {X11, nullptr, nullptr, ""},
        {Wayland, "wayland-1", "/run/user/1000", ""},
        {Wayland, "/run/user/1000/wayland-1", "/elsewhere", ""},
        {Wayland, nullptr, "/run/user/1000", ""},
        {Wayland, "../../x", "/r", ""},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        const std::string name = lock_file_name(c.system, c.display, c.runtime);
        names.push_back(name);
        if (c.name[0] != '\0') {
            EXPECT_EQ(name, c.name);
            continue;
        }
        const std::string prefix = c.system == X11 ? "dizirar8-x11-" : "dizirar8-wayland-";
        ASSERT_EQ(name.size(), prefix.size() + 16 + 5) << name;
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), prefix.size() + 16) << name;
        EXPECT_EQ(name.substr(name.size() - 5), ".lock");
    }
    // A relative Wayland name is found in the runtime folder, as the library finds it,
    // and an unset one is wayland-0 there.
    EXPECT_EQ(lock_file_name(Wayland, "wayland-1", "/run/user/1000"),
              lock_file_name(Wayland, "/run/user/1000/wayland-1", "/elsewhere"));
    EXPECT_EQ(lock_file_name(Wayland, nullptr, "/r"), lock_file_name(Wayland, "wayland-0", "/r"));
    EXPECT_NE(lock_file_name(Wayland, "wayland-0", "/r"), lock_file_name(Wayland, "wayland-0", "/s"));
    EXPECT_NE(lock_file_name(X11, ":1", nullptr), lock_file_name(X11, ":2", nullptr));
    // Other machines' servers, told apart by what a name lookup would say of them.
    const auto only_here = [](std::string_view host) { return host == "here"; };
    EXPECT_EQ(lock_file_name(X11, "here:10", nullptr, only_here), "dizirar8-x11-10.lock");
    EXPECT_NE(lock_file_name(X11, "far:10", nullptr, only_here),
              lock_file_name(X11, "far:11", nullptr, only_here));
    EXPECT_EQ(lock_file_name(X11, "far:10", nullptr, only_here),
              lock_file_name(X11, "far:10.0", nullptr, only_here));
    EXPECT_NE(lock_file_name(X11, "far:10", nullptr, only_here),
              lock_file_name(X11, "far:10.1", nullptr, only_here));
    EXPECT_NE(lock_file_name(X11, "far:10", nullptr, only_here),
              lock_file_name(X11, "away:10", nullptr, only_here));
    // This machine by its own name.
    char own[256] = {};
    ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
    EXPECT_EQ(lock_file_name(X11, (std::string(own) + ":72").c_str(), nullptr), "dizirar8-x11-72.lock");

    // A socket that is there, reached through a linked folder or a roundabout path.
    char temp[] = "/tmp/dizirar8-socket-test-XXXXXX";
    ASSERT_NE(mkdtemp(temp), nullptr);
    const fs::path dir = temp;
    fs::create_directory(dir / "run");
    close(open((dir / "run" / "wayland-7").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    fs::create_directory_symlink("run", dir / "linked");
    const std::string direct = lock_file_name(Wayland, "wayland-7", (dir / "run").c_str());
    EXPECT_EQ(lock_file_name(Wayland, "wayland-7", (dir / "linked").c_str()), direct);
    EXPECT_EQ(lock_file_name(Wayland, (dir / "linked" / ".." / "run//wayland-7").c_str(), nullptr), direct);
    fs::remove_all(dir);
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

// Another copy of the program, taking the lock `name` in `folders`.
std::function<bool()> copy_in(const std::vector<LockFolder>& folders, const std::string& name = kName) {
    return [folders, name] {
        auto* lock = new InstanceLock(name);  // kept for the child's life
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
        m_folders = {{m_dir.string(), Kind::Runtime}};
        m_path = (m_dir / kName).string();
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
        InstanceLock lock(kName);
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
        std::optional<InstanceLock> lock(std::in_place, kName);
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

TEST_F(InstanceLockTest, KeepsOutOnlyCopiesOnTheSameDisplayAndTakesItsFileAlongWhenItEnds) {
    std::optional<InstanceLock> lock(std::in_place, kName);
    ASSERT_FALSE(lock->another_instance_running(m_folders));
    EXPECT_FALSE(OtherProcess(copy_in(m_folders)).holding());
    EXPECT_TRUE(OtherProcess(copy_in(m_folders, "dizirar8-x11-1.lock")).holding());
    // A copy that opened the file just before it went must not count as holding it.
    const int early = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(early, 0);
    lock.reset();
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_EQ(flock(early, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(free_for_another_copy());
    close(early);

    // A file put at the name meanwhile is someone else's and stays.
    lock.emplace(kName);
    ASSERT_FALSE(lock->another_instance_running(m_folders));
    const std::string other = (m_dir / "other").string();
    make_file(other, 0600);
    ASSERT_EQ(rename(other.c_str(), m_path.c_str()), 0);
    lock.reset();
    EXPECT_TRUE(fs::exists(m_path));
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
        InstanceLock lock(kName);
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
        {"a private folder", Kind::Runtime, folder(a, 0700), true, "", false},
        {"a runtime folder others may read", Kind::Runtime, folder(a, 0755), false, " is open to others",
         false},
        {"a cache folder others may read", Kind::Cache, folder(a, 0755), true, "", false},
        {"a folder its group may write in", Kind::Cache, folder(a, 0770), false, " may be written by others",
         false},
        {"a shared folder like /tmp", Kind::Cache, folder(a, 01777), false, " may be written by others",
         false},
        {"a missing folder", Kind::Runtime, [] {}, false, ": No such file or directory", false},
        {"a file", Kind::Runtime, [&] { make_file(a, 0600); }, false, " is not a folder", false},
        {"another user's folder", Kind::Runtime,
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
        const bool existed = fs::exists(fs::symlink_status(a));
        const std::vector<LockFolder> folders = {{a, c.kind}, {b, Kind::Runtime}};
        InstanceLock lock(kName);
        EXPECT_FALSE(lock.another_instance_running(folders));
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(lock.path(), (c.uses_a ? a : b) + "/" + kName);
        if (c.uses_a) {
            // What it made or mended is private.
            struct stat st {};
            ASSERT_EQ(lstat(a.c_str(), &st), 0);
            if (c.kind == Kind::Own || (c.kind == Kind::Cache && !existed)) {
                EXPECT_EQ(st.st_mode & 0777, 0700u);
            }
        } else {
            // With only `a` to go on there is no lock, and the reason names it.
            InstanceLock alone(kName);
            EXPECT_FALSE(alone.another_instance_running({{a, c.kind}}));
            EXPECT_FALSE(alone.held());
            EXPECT_EQ(alone.why_off(), a + c.why_a);
        }
    }
}

// A runtime folder that comes or goes while a show runs (a login, the end of a
// session) does not let a second copy start: the lock is held in every folder that
// will do, and a copy that meets it in any one of them stays out.
TEST_F(InstanceLockTest, KeepsASecondCopyOutWhenTheRuntimeFolderComesOrGoesMeanwhile) {
    const std::string runtime = (m_dir / "runtime").string();
    const std::string cache = (m_dir / "cache").string();
    const std::string own = (m_dir / "own").string();
    const std::vector<LockFolder> folders = {
        {runtime, Kind::Runtime}, {cache, Kind::Cache}, {own, Kind::Own}};
    const auto make_runtime = [&] {
        fs::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
    };
    const struct {
        const char* name;
        bool runtime_at_first;
    } cases[] = {{"made after the first copy started", false}, {"gone after the first copy started", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime);
        fs::remove_all(cache);
        fs::remove_all(own);
        if (c.runtime_at_first) make_runtime();
        OtherProcess first(copy_in(folders));
        ASSERT_TRUE(first.holding());
        if (c.runtime_at_first) {
            fs::remove_all(runtime);
        } else {
            make_runtime();
        }
        InstanceLock second(kName);
        EXPECT_TRUE(second.another_instance_running(folders));
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.path(), cache + "/" + kName);
        // What the second copy took on its way is let go and its file removed.
        EXPECT_FALSE(fs::exists(runtime + "/" + kName));
        // The folder of our own was not needed, with the cache there.
        EXPECT_FALSE(fs::exists(own));
        first.end();
        InstanceLock alone(kName);
        EXPECT_FALSE(alone.another_instance_running(folders));
        EXPECT_EQ(alone.path(), (fs::exists(runtime) ? runtime : cache) + "/" + kName);
    }
}

TEST_F(InstanceLockTest, RunsWithoutALockWhenNoFolderWillDoAndSaysWhyForEach) {
    const std::string pipe_path = (m_dir / "pipe").string();
    mkfifo(pipe_path.c_str(), 0600);
    fs::create_directory(m_dir / "lock-is-a-folder");
    fs::permissions(m_dir / "lock-is-a-folder", fs::perms::owner_all);
    fs::create_directory(m_dir / "lock-is-a-folder" / kName);
    InstanceLock lock(kName);
    EXPECT_FALSE(lock.another_instance_running({{(m_dir / "missing").string(), Kind::Runtime},
                                                {(m_dir / "lock-is-a-folder").string(), Kind::Runtime},
                                                {pipe_path, Kind::Own}}));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.why_off(), (m_dir / "missing").string() + ": No such file or directory; " +
                                  (m_dir / "lock-is-a-folder" / kName).string() + " is a folder; " +
                                  pipe_path + " is not a folder");
    // Nothing was left where the folder with a folder in it stood.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "lock-is-a-folder"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace dizirar8
