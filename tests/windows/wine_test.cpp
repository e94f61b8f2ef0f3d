// The Windows programs under Wine, in a private Xvfb per test: dizirar8.scr full
// screen (input, one instance, the keyboard kept, the window closed, two monitors), in a preview window,
// its settings box and its usage, and the render tool's trace beside the Linux one.
// One Wine prefix serves the whole run (making one takes seconds), with its server
// kept running between programs; the tests run one after another in one process, as
// they share the prefix and with it the one-show mutex.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/x_session.h"

namespace e2e {
namespace {

const std::string k_title = "Dizirar8 Prg";
constexpr int k_width = 1024, k_height = 768;
// Generous: Wine starts a program in a second or two on a quiet machine.
constexpr milliseconds k_window_timeout{20000};
constexpr milliseconds k_exit_timeout{10000};

const std::string k_scr = std::string(DIZIRAR8_WINDOWS_BUILD) + "/dizirar8.scr";
const std::string k_render_exe = std::string(DIZIRAR8_WINDOWS_BUILD) + "/dizirar8-render.exe";
const std::string k_preview_host = std::string(DIZIRAR8_WINDOWS_BUILD) + "/tests/preview_host.exe";
const std::string k_keyboard_thief = std::string(DIZIRAR8_WINDOWS_BUILD) + "/tests/keyboard_thief.exe";

bool windows_build_present() {
    return std::filesystem::exists(k_scr) && std::filesystem::exists(k_render_exe) &&
           std::filesystem::exists(k_preview_host);
}

// What a failed check saw, for a person to look at.
void save_screenshot(const Picture& screen, const std::string& name) {
    std::filesystem::create_directories(WINE_SCREENSHOT_DIR);
    const std::string path = std::string(WINE_SCREENSHOT_DIR) + "/" + name + ".png";
    screen.save_png(path);
    std::cerr << "screenshot: " << path << "\n";
}

// A path of this machine as Wine's programs see it, on drive Z:.
std::string wine_path(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The prefix, its server and the display it was made on, for the whole run.
class WinePrefix {
public:
    static WinePrefix& get() {
        static WinePrefix prefix;
        return prefix;
    }
    // Whether a test has made it: a run of tests that need none makes none.
    static bool& made() {
        static bool made = false;
        return made;
    }
    Environment environment(const std::string& display) const {
        Environment env = clean_environment();
        env["WINEPREFIX"] = m_dir->path();
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        env["DISPLAY"] = display;
        return env;
    }
    const std::string& failure() const { return m_failure; }
    // Wine's desktop process learns the monitors from the display of the first program
    // that its server runs: a new server for another desktop.
    void restart_server() {
        run_helper({"wineserver", "-k"}, environment(":0"), milliseconds(20000));
        run_helper({"wineserver", "-w"}, environment(":0"), milliseconds(20000));
        m_persistent =
            std::make_unique<Process>(std::vector<std::string>{"wineserver", "-f", "-p"}, environment(":0"));
    }
    void end() {
        if (!m_dir) return;
        run_helper({"wineserver", "-k"}, environment(":0"), milliseconds(20000));
        run_helper({"wineserver", "-w"}, environment(":0"), milliseconds(20000));
        // The server's socket folder, named by the prefix's device and inode, in a
        // temporary folder of Wine's own: nothing of the run is left behind.
        struct stat prefix {};
        if (stat(m_dir->path().c_str(), &prefix) == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "server-%llx-%llx",
                          static_cast<unsigned long long>(prefix.st_dev),
                          static_cast<unsigned long long>(prefix.st_ino));
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
                if (entry.path().filename().string().rfind("wine-", 0) != 0) continue;
                if (!std::filesystem::exists(entry.path() / name, error)) continue;
                std::filesystem::remove_all(entry.path() / name, error);
                if (std::filesystem::is_empty(entry.path(), error))
                    std::filesystem::remove(entry.path(), error);
            }
        }
        m_server.reset();
        m_dir.reset();
    }

private:
    WinePrefix() {
        made() = true;
        m_dir = std::make_unique<TempDir>("dizirar8-wine");
        m_server =
            std::make_unique<XvfbServer>(clean_environment(), m_dir->path() + "/boot-xvfb.log", 640, 480);
        const Environment env = environment(m_server->display_name());
        if (!run_helper({"wineboot", "-i"}, env, milliseconds(180000)).clean()) {
            m_failure = "wineboot -i failed";
            return;
        }
        // Without a window manager to wait for, a program's end is not held up; and the
        // monitors come from Xinerama, as Xephyr's two screens have them.
        for (const char* value : {"Managed", "UseXRandR"}) {
            run_helper(
                {"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", value, "/d", "N", "/f"}, env,
                milliseconds(60000));
        }
        run_helper({"wineserver", "-w"}, env, milliseconds(60000));
        // One server for every program of the run, kept until the run ends.
        m_persistent = std::make_unique<Process>(std::vector<std::string>{"wineserver", "-f", "-p"}, env);
    }
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<Process> m_persistent;
    std::string m_failure;
};

class WineEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (WinePrefix::made()) WinePrefix::get().end();
    }
};
const auto* const k_environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!windows_build_present()) GTEST_SKIP() << "no Windows build in " << DIZIRAR8_WINDOWS_BUILD;
        ASSERT_EQ(WinePrefix::get().failure(), "");
        m_dir = std::make_unique<TempDir>("dizirar8-wine-test");
        m_server = std::make_unique<XvfbServer>(clean_environment(), m_dir->path() + "/xvfb.log", k_width,
                                                k_height, server_arguments());
        m_x = std::make_unique<XConnection>(m_server->display_name());
    }
    void TearDown() override {
        m_programs.clear();
        m_x.reset();
        m_server.reset();
        m_dir.reset();
    }
    virtual std::vector<std::string> server_arguments() const { return {}; }
    virtual std::string display() const { return m_server->display_name(); }
    XConnection& x() { return *m_x; }

    Environment env() const { return WinePrefix::get().environment(display()); }

    Process& start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"wine"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string stem = m_dir->path() + "/program-" + std::to_string(m_programs.size());
        m_programs.push_back(std::make_unique<Process>(argv, env(), Redirect{stem + ".out", stem + ".err"}));
        return *m_programs.back();
    }
    std::string output_of(std::size_t program) const {
        return read_file(m_dir->path() + "/program-" + std::to_string(program) + ".out");
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(run_helper(argv, env()).clean()) << "xdotool " << args.front();
    }

    // The show's window once it runs: viewable, the cursor hidden.
    Window running_show() {
        const auto window = x().wait_for_viewable(k_title, k_window_timeout);
        if (!window) throw std::runtime_error("no window named \"" + k_title + "\" appeared");
        EXPECT_FALSE(x().wait_for_cursor(false, k_window_timeout).visible()) << "the cursor was never hidden";
        return *window;
    }

    static void expect_exit(Process& program, int code, const std::string& what) {
        const auto status = program.wait_for_exit(k_exit_timeout);
        ASSERT_TRUE(status.has_value()) << what << ": still running";
        EXPECT_TRUE(status->exited) << what << ": " << *status;
        EXPECT_EQ(status->code, code) << what;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<XConnection> m_x;
    std::vector<std::unique_ptr<Process>> m_programs;
};

TEST_F(WineTest, FullScreenShowsVinesOnAPaletteColourWithTheCursorHidden) {
    Process& show = start({k_scr, "/s"});
    const Window window = running_show();
    const auto at = x().geometry(x().top_level(window));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, (Geometry{0, 0, k_width, k_height, true}));
    // The first vines take a few seconds.
    Picture screen;
    for (int i = 0; i < 40; ++i) {
        sleep_for(milliseconds(250));
        screen = x().screenshot();
        if (shows_vines(screen, 50, 200)) break;
    }
    EXPECT_TRUE(in_palette(screen.most_common())) << screen.most_common();
    EXPECT_TRUE(shows_vines(screen, 50, 200));
    if (HasFailure()) save_screenshot(screen, "full-screen");
    xdotool({"key", "space"});
    expect_exit(show, 0, "after a key");
    EXPECT_TRUE(x().wait_for_cursor(true, k_window_timeout).visible());
}

struct InputCase {
    const char* name;
    std::vector<std::vector<std::string>> before;  // xdotool commands that must not end it
    std::vector<std::string> ending;               // the one that does
};

TEST_F(WineTest, EndsOnAKeyAClickAndAMoveOfThreeUnitsOnly) {
    // 1.6 pixels to a logical unit on 1024 x 768. The pointer starts at (500, 400);
    // the first move the show sees is its reference, wherever that is.
    const InputCase cases[] = {
        {"a key", {}, {"key", "Return"}},
        {"a click", {}, {"click", "1"}},
        {"a right click", {}, {"click", "3"}},
        {"moves of 1 and 2 units, then 3",
         {{"mousemove", "502", "401"}, {"mousemove", "503", "403"}},
         {"mousemove", "507", "400"}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        xdotool({"mousemove", "500", "400"});
        Process& show = start({k_scr, "/s"});
        running_show();
        sleep_for(milliseconds(500));
        for (const auto& command : c.before) {
            xdotool(command);
            sleep_for(milliseconds(700));
            EXPECT_TRUE(show.running()) << "ended by " << command[0] << " " << command[1];
        }
        xdotool(c.ending);
        expect_exit(show, 0, c.name);
        ASSERT_TRUE(x().wait_until_gone(k_title, k_window_timeout));
    }
}

// The X window that has the keyboard focus, once it is `window`, or what has it after
// `timeout`.
Window wait_for_focus(XConnection& x, Window window, milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x.display(), &focus, &revert);
        if (focus == window || std::chrono::steady_clock::now() >= end) return focus;
        sleep_for(milliseconds(50));
    }
}

TEST_F(WineTest, ASecondCopyEndsAtOnceWithoutAWindowNorTakingTheKeyboard) {
    Process& first = start({k_scr, "/s"});
    const Window show = running_show();
    // The show takes the keyboard a moment after its window shows.
    ASSERT_EQ(wait_for_focus(x(), show, k_window_timeout), show);
    // A few, each started as the one before it ends: none may take the keyboard.
    for (int copy = 0; copy < 4; ++copy) {
        SCOPED_TRACE(copy);
        Process& second = start({k_scr, "/s"});
        expect_exit(second, 0, "the second copy");
        EXPECT_EQ(x().windows_named(k_title).size(), 1u);
        EXPECT_TRUE(first.running());
        EXPECT_EQ(wait_for_focus(x(), show, milliseconds(0)), show);
    }
    xdotool({"key", "Escape"});
    expect_exit(first, 0, "the first copy");
}

TEST_F(WineTest, TakesTheKeyboardBackWhileStillTheActiveSaver) {
    if (!std::filesystem::exists(k_keyboard_thief)) GTEST_SKIP() << "no " << k_keyboard_thief;
    Process& show = start({k_scr, "/s"});
    const Window window = running_show();
    ASSERT_EQ(wait_for_focus(x(), window, k_window_timeout), window);
    std::string report;
    ASSERT_TRUE(run_helper({"wine", k_keyboard_thief}, env(), milliseconds(60000), &report).clean())
        << report;
    EXPECT_NE(report.find("after 1 s: focus yes, foreground yes"), std::string::npos) << report;
    EXPECT_TRUE(show.running());
    xdotool({"key", "x"});
    expect_exit(show, 0, "after a key");
}

TEST_F(WineTest, EndsWhenTheWindowIsClosed) {
    Process& show = start({k_scr, "/s"});
    const Window window = running_show();
    x().send_delete_window(window);
    expect_exit(show, 0, "after the window was closed");
}

TEST_F(WineTest, EndsWhenAnotherProgramIsMadeActive) {
    Process& show = start({k_scr, "/s"});
    running_show();
    start({"notepad"});
    expect_exit(show, 0, "after another program came up");
}

TEST_F(WineTest, SettingsAndUsageBoxesCloseOnReturn) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"/c"}, 0}, {{}, 0}, {{"/c:0"}, 0}, {{"/x"}, 2}, {{"/p"}, 2}, {{"/s", "extra"}, 2},
    };
    for (const Case& c : cases) {
        const std::string shown = c.args.empty() ? "(nothing)" : c.args[0];
        SCOPED_TRACE(shown);
        std::vector<std::string> args{k_scr};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process& program = start(args);
        ASSERT_TRUE(x().wait_for_viewable("dizirar8", k_window_timeout)) << "no box";
        sleep_for(milliseconds(300));
        EXPECT_TRUE(program.running()) << "ended before the box was closed";
        xdotool({"key", "Return"});
        expect_exit(program, c.status, shown);
        ASSERT_TRUE(x().wait_until_gone("dizirar8", k_window_timeout));
    }
}

TEST_F(WineTest, PasswordAndABadPreviewWindowEndAtOnceWithoutABox) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {{{"/a"}, 0}, {{"/a", "1234"}, 0}, {{"/p", "987654"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        x().watch_maps();
        std::vector<std::string> args{k_scr};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_exit(start(args), c.status, c.args[0]);
        EXPECT_TRUE(x().windows_named("dizirar8").empty());
    }
}

TEST_F(WineTest, PreviewFillsItsParentFollowsItAndEndsWithIt) {
    Process& host = start({k_preview_host, wine_path(k_scr)});
    const auto status = host.wait_for_exit(milliseconds(60000));
    const std::string report = output_of(0);
    ASSERT_TRUE(status.has_value()) << report;
    EXPECT_TRUE(status->clean()) << report;
    EXPECT_NE(report.find("child 152x112"), std::string::npos) << report;
    EXPECT_NE(report.find("resized 200x150"), std::string::npos) << report;
    EXPECT_NE(report.find("alive after input"), std::string::npos) << report;
    // The show looks for its parent every 50 ms: a second is plenty.
    const auto ended = report.find("ended yes after ");
    ASSERT_NE(ended, std::string::npos) << report;
    EXPECT_LT(std::stol(report.substr(ended + 16)), 2000) << report;
    EXPECT_NE(report.find("with status 0"), std::string::npos) << report;
}

// The help shows what the Windows build has: the trace, not the pictures.
TEST_F(WineTest, TheRenderToolsHelpShowsOnlyTheTraceAndRefusesThePictures) {
    std::string help;
    ASSERT_TRUE(run_helper({"wine", k_render_exe, "--help"}, env(), milliseconds(60000), &help).clean());
    EXPECT_NE(help.find("--trace FILE|-"), std::string::npos) << help;
    for (const char* option : {"--png", "--svg", "--frames", "--size"}) {
        EXPECT_EQ(help.find(option), std::string::npos) << option;
        const auto status =
            run_helper({"wine", k_render_exe, option, "x", "--trace", "-"}, env(), milliseconds(60000));
        EXPECT_TRUE(status.exited && status.code == 2) << option << ": " << status;
    }
}

TEST_F(WineTest, TraceEqualsTheLinuxTraceByteForByte) {
    for (const char* seed : {"1", "5", "4242"}) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> args{"--seed", seed, "--passes", "2", "--trace", "-"};
        std::string linux_trace, windows_trace;
        std::vector<std::string> native{DIZIRAR8_RENDER};
        native.insert(native.end(), args.begin(), args.end());
        ASSERT_TRUE(run_helper(native, clean_environment(), milliseconds(60000), &linux_trace).clean());
        std::vector<std::string> wine{"wine", k_render_exe};
        wine.insert(wine.end(), args.begin(), args.end());
        ASSERT_TRUE(run_helper(wine, env(), milliseconds(120000), &windows_trace).clean());
        ASSERT_GT(linux_trace.size(), 100000u);
        EXPECT_TRUE(windows_trace == linux_trace)
            << "sizes " << windows_trace.size() << " and " << linux_trace.size()
            << "; first difference at byte "
            << std::distance(windows_trace.begin(), std::mismatch(windows_trace.begin(), windows_trace.end(),
                                                                  linux_trace.begin(), linux_trace.end())
                                                        .first);
    }
}

// What a Windows machine needs of the file: nothing but its own DLLs, and the manifest
// that makes it per-monitor DPI aware (Wine does not scale a program that is not, so
// only the file can show it).
TEST(WindowsBuild, ImportsOnlySystemDllsAndIsDpiAware) {
    if (!windows_build_present()) GTEST_SKIP() << "no Windows build in " << DIZIRAR8_WINDOWS_BUILD;
    for (const std::string& file : {k_scr, k_render_exe}) {
        SCOPED_TRACE(file);
        std::string dump;
        ASSERT_TRUE(run_helper({"x86_64-w64-mingw32-objdump", "-p", file}, clean_environment(),
                               milliseconds(30000), &dump)
                        .clean());
        EXPECT_NE(dump.find("pei-x86-64"), std::string::npos);
        const std::vector<std::string> system = {"KERNEL32.dll", "USER32.dll", "GDI32.dll",
                                                 "ADVAPI32.dll", "msvcrt.dll", "WINMM.dll"};
        int imports = 0;
        for (std::size_t at = dump.find("DLL Name: "); at != std::string::npos;
             at = dump.find("DLL Name: ", at + 1)) {
            const std::string name = dump.substr(at + 10, dump.find('\n', at) - at - 10);
            EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
            ++imports;
        }
        EXPECT_GT(imports, 0);
    }
    const std::string scr = read_file(k_scr);
    EXPECT_NE(scr.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(scr.find("true/pm"), std::string::npos);
}

// What make windows ships carries no debug information; the file beside it does, and
// the shipped file names it for a debugger.
TEST(WindowsBuild, ShipsStrippedFilesWithTheirDebugInformationBeside) {
    if (!windows_build_present()) GTEST_SKIP() << "no Windows build in " << DIZIRAR8_WINDOWS_BUILD;
    const auto sections = [](const std::string& file) {
        std::string dump;
        EXPECT_TRUE(run_helper({"x86_64-w64-mingw32-objdump", "-h", file}, clean_environment(),
                               milliseconds(30000), &dump)
                        .clean())
            << file;
        return dump;
    };
    for (const std::string& file : {k_scr, k_render_exe}) {
        SCOPED_TRACE(file);
        const std::string shipped = sections(file);
        EXPECT_NE(shipped.find(".text"), std::string::npos);
        EXPECT_EQ(shipped.find(".debug_"), std::string::npos);
        EXPECT_NE(shipped.find(".gnu_debuglink"), std::string::npos);
        const std::string name = std::filesystem::path(file).filename().string() + ".debug";
        EXPECT_NE(read_file(file).find(name), std::string::npos) << "the file does not name " << name;
        ASSERT_TRUE(std::filesystem::exists(file + ".debug"));
        EXPECT_NE(sections(file + ".debug").find(".debug_info"), std::string::npos);
    }
}

// The system functions a file imports, as "DLL!Function", and the lowest Windows
// versions its header asks for, from the import table and the header as objdump reads them.
struct PeFile {
    std::vector<std::string> imports;
    double os_version = 0, subsystem_version = 0;
};

PeFile read_pe(const std::string& file) {
    std::string dump;
    EXPECT_TRUE(run_helper({"x86_64-w64-mingw32-objdump", "-p", file}, clean_environment(),
                           milliseconds(30000), &dump)
                    .clean());
    PeFile pe;
    const auto field = [&](const std::string& name) {
        const auto at = dump.find("\n" + name + "\t");
        return at == std::string::npos ? -1.0 : std::stod(dump.substr(dump.find('\t', at + 1)));
    };
    pe.os_version = field("MajorOSystemVersion") + field("MinorOSystemVersion") / 10.0;
    pe.subsystem_version = field("MajorSubsystemVersion") + field("MinorSubsystemVersion") / 10.0;
    std::string dll;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("DLL Name: "); at != std::string::npos) {
            dll = line.substr(at + 10);
            continue;
        }
        // "\t<hint-table address>\t <hint>  <name>" under the DLL's name.
        std::istringstream words(line);
        std::string address, name;
        long hint = 0;
        if (!dll.empty() && line.rfind('\t', 0) == 0 && words >> address >> hint >> name)
            pe.imports.push_back(dll + "!" + name);
        if (line.empty()) dll.clear();
    }
    return pe;
}

// The Windows versions a manifest can name (its supportedOS ids), as version numbers.
struct WindowsVersion {
    const char* id;
    const char* name;
    double version;
};
constexpr WindowsVersion k_windows_versions[] = {
    {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "Windows Vista", 6.0},
    {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7", 6.1},
    {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "Windows 8", 6.2},
    {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "Windows 8.1", 6.3},
    {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10", 10.0},
};

// System functions that came after Windows 7, with the version that brought them:
// those that our code, Cairo, or the compiler's runtime could reach for (the time,
// threads, files, DPI). An import of one of them keeps the file from loading on an
// older Windows.
struct NewerFunction {
    const char* name;
    double since;
};
constexpr NewerFunction k_newer_functions[] = {
    {"KERNEL32.dll!GetSystemTimePreciseAsFileTime", 6.2},
    {"KERNEL32.dll!CreateFile2", 6.2},
    {"KERNEL32.dll!CopyFile2", 6.2},
    {"KERNEL32.dll!GetCurrentThreadStackLimits", 6.2},
    {"KERNEL32.dll!PrefetchVirtualMemory", 6.2},
    {"KERNEL32.dll!GetOverlappedResultEx", 6.2},
    {"KERNEL32.dll!GetThreadInformation", 6.2},
    {"KERNEL32.dll!SetThreadInformation", 6.2},
    {"KERNEL32.dll!GetProcessInformation", 6.2},
    {"KERNEL32.dll!SetProcessInformation", 6.2},
    {"KERNEL32.dll!GetProcessMitigationPolicy", 6.2},
    {"KERNEL32.dll!SetProcessMitigationPolicy", 6.2},
    {"KERNEL32.dll!InitializeSynchronizationBarrier", 6.2},
    {"KERNEL32.dll!EnterSynchronizationBarrier", 6.2},
    {"KERNEL32.dll!DeleteSynchronizationBarrier", 6.2},
    {"KERNEL32.dll!CreateFileMappingFromApp", 6.2},
    {"KERNEL32.dll!MapViewOfFileFromApp", 6.2},
    {"KERNEL32.dll!GetFirmwareType", 6.2},
    {"KERNEL32.dll!GetCurrentPackageId", 6.2},
    {"KERNEL32.dll!GetCurrentPackageFullName", 6.2},
    {"KERNEL32.dll!GetPackageFullName", 6.2},
    {"KERNEL32.dll!DiscardVirtualMemory", 6.3},
    {"KERNEL32.dll!OfferVirtualMemory", 6.3},
    {"KERNEL32.dll!ReclaimVirtualMemory", 6.3},
    {"KERNEL32.dll!SetThreadDescription", 10.0},
    {"KERNEL32.dll!GetThreadDescription", 10.0},
    {"KERNEL32.dll!IsWow64Process2", 10.0},
    {"KERNEL32.dll!GetSystemCpuSetInformation", 10.0},
    {"KERNEL32.dll!SetThreadSelectedCpuSets", 10.0},
    {"KERNEL32.dll!CreatePseudoConsole", 10.0},
    {"KERNEL32.dll!QueryUnbiasedInterruptTimePrecise", 10.0},
    {"KERNEL32.dll!QueryInterruptTimePrecise", 10.0},
    {"KERNEL32.dll!QueryInterruptTime", 10.0},
    {"USER32.dll!GetPointerInfo", 6.2},
    {"USER32.dll!GetPointerType", 6.2},
    {"USER32.dll!EnableMouseInPointer", 6.2},
    {"USER32.dll!SetDisplayAutoRotationPreferences", 6.2},
    {"USER32.dll!IsImmersiveProcess", 6.2},
    {"USER32.dll!LogicalToPhysicalPointForPerMonitorDPI", 6.3},
    {"USER32.dll!PhysicalToLogicalPointForPerMonitorDPI", 6.3},
    {"USER32.dll!GetDpiForWindow", 10.0},
    {"USER32.dll!GetDpiForSystem", 10.0},
    {"USER32.dll!GetSystemMetricsForDpi", 10.0},
    {"USER32.dll!AdjustWindowRectExForDpi", 10.0},
    {"USER32.dll!SystemParametersInfoForDpi", 10.0},
    {"USER32.dll!EnableNonClientDpiScaling", 10.0},
    {"USER32.dll!SetProcessDpiAwarenessContext", 10.0},
    {"USER32.dll!SetThreadDpiAwarenessContext", 10.0},
    {"USER32.dll!GetThreadDpiAwarenessContext", 10.0},
    {"USER32.dll!GetWindowDpiAwarenessContext", 10.0},
    {"USER32.dll!GetAwarenessFromDpiAwarenessContext", 10.0},
    {"USER32.dll!AreDpiAwarenessContextsEqual", 10.0},
    {"USER32.dll!GetDpiForMonitor", 6.3},
};

std::string version_name(double version) {
    for (const WindowsVersion& v : k_windows_versions)
        if (v.version == version) return v.name;
    return "Windows " + std::to_string(version);
}

// The oldest Windows the manifest in the file names, or nullptr.
const WindowsVersion* oldest_named(const std::string& file) {
    const WindowsVersion* oldest = nullptr;
    for (std::size_t at = file.find("supportedOS Id=\""); at != std::string::npos;
         at = file.find("supportedOS Id=\"", at + 1)) {
        const std::string id = file.substr(at + 16, 38);
        const auto known = std::find_if(std::begin(k_windows_versions), std::end(k_windows_versions),
                                        [&](const WindowsVersion& v) { return id == v.id; });
        EXPECT_NE(known, std::end(k_windows_versions)) << "an unknown supportedOS id " << id;
        if (known != std::end(k_windows_versions) && (oldest == nullptr || known->version < oldest->version))
            oldest = &*known;
    }
    return oldest;
}

// Both files load on every Windows the .scr's manifest says it supports.
TEST(WindowsBuild, ImportsNothingNewerThanTheOldestWindowsTheManifestNames) {
    if (!windows_build_present()) GTEST_SKIP() << "no Windows build in " << DIZIRAR8_WINDOWS_BUILD;
    const WindowsVersion* oldest = oldest_named(read_file(k_scr));
    ASSERT_NE(oldest, nullptr) << "the manifest names no Windows";
    SCOPED_TRACE(oldest->name);
    for (const std::string& file : {k_scr, k_render_exe}) {
        SCOPED_TRACE(file);
        const PeFile pe = read_pe(file);
        EXPECT_GT(pe.imports.size(), 10u);
        EXPECT_GT(pe.os_version, 0);
        EXPECT_LE(pe.os_version, oldest->version);
        EXPECT_GT(pe.subsystem_version, 0);
        EXPECT_LE(pe.subsystem_version, oldest->version);
        for (const NewerFunction& f : k_newer_functions) {
            if (f.since <= oldest->version) continue;
            const bool imported = std::find(pe.imports.begin(), pe.imports.end(), f.name) != pe.imports.end();
            EXPECT_FALSE(imported) << f.name << " came with " << version_name(f.since);
        }
    }
}

// Two monitors: Xephyr in the Xvfb, its two screens joined by Xinerama, 800 x 600 (the
// primary) and 640 x 480 beside it.
class WineTwoMonitorTest : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Environment host = clean_environment();
        host["DISPLAY"] = m_server->display_name();
        m_xephyr = std::make_unique<Process>(
            std::vector<std::string>{"Xephyr", "-displayfd", "3", "+xinerama", "-screen", "800x600",
                                     "-screen", "640x480", "-nolisten", "tcp", "-ac"},
            host, Redirect{"", m_dir->path() + "/xephyr.log", fds[1]});
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << read_file(m_dir->path() + "/xephyr.log");
        m_nested = ":" + number;
        m_nested_x = std::make_unique<XConnection>(m_nested);
        WinePrefix::get().restart_server();
    }
    void TearDown() override {
        m_programs.clear();
        if (!m_nested.empty()) WinePrefix::get().restart_server();
        m_nested_x.reset();
        m_xephyr.reset();
        WineTest::TearDown();
    }
    std::string display() const override { return m_nested.empty() ? WineTest::display() : m_nested; }

    std::unique_ptr<Process> m_xephyr;
    std::string m_nested;
    std::unique_ptr<XConnection> m_nested_x;
};

TEST_F(WineTwoMonitorTest, OneWindowOverBothTheShowOnThePrimary) {
    XConnection& nested = *m_nested_x;
    ASSERT_EQ(nested.screen_width(), 1440);
    Process& show = start({k_scr, "/s"});
    const auto window = nested.wait_for_viewable(k_title, k_window_timeout);
    ASSERT_TRUE(window.has_value());
    const auto at = nested.geometry(nested.top_level(*window));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, (Geometry{0, 0, 1440, 600, true}));
    Picture screen;
    for (int i = 0; i < 40; ++i) {
        sleep_for(milliseconds(250));
        screen = nested.screenshot();
        if (shows_vines(crop(screen, 0, 0, 800, 600), 50, 200)) break;
    }
    const Picture primary = crop(screen, 0, 0, 800, 600);
    const Picture other = crop(screen, 800, 0, 640, 480);
    EXPECT_TRUE(shows_vines(primary, 50, 200));
    // Only the background on the other monitor: the primary's most common colour.
    EXPECT_EQ(other.count(primary.most_common()), 640L * 480L) << primary.most_common();
    if (HasFailure()) save_screenshot(screen, "two-monitors");
    Environment input = env();
    ASSERT_TRUE(run_helper({"xdotool", "key", "space"}, input).clean());
    expect_exit(show, 0, "after a key");
}

}  // namespace
}  // namespace e2e
