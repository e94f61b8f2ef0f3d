// The labels' masks from a child of the show's own program: see captions.h.
#include "platform/captions/captions.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/captions/module.h"
#include "platform/posix/end_signals.h"

namespace dizirar8::captions {

namespace {

// What the child is asked, and what it answers first.
enum : std::uint8_t { kAskFont = 1, kAskMasks = 2 };
enum : std::uint8_t { kFailed = 0, kReady = 1 };

// The child's socket, once it is its own.
constexpr int kChildSocket = 3;
// A label's text or its font's name longer than this is refused by the child.
constexpr std::uint32_t kLongestText = 1 << 16;
// With fewer files than this to open, the module is loaded into the program at the
// start, while descriptors are free, as no socket can be spared for a child.
constexpr rlim_t kFewDescriptors = 32;
// A mask wider or taller than this is taken for a fault.
constexpr int kLargestMask = 1 << 15;

struct Module {
    void* handle = nullptr;
    Dizirar8CaptionsLoad load = nullptr;
    Dizirar8CaptionsFont font = nullptr;
    Dizirar8CaptionsMask mask = nullptr;
};

struct State {
    pid_t pid = -1;
    int fd = -1;
    // The child's first word has been read.
    bool greeted = false;
    // Drawn here, as no child could be had.
    std::optional<Module> here;
    // There are no captions to be had: said once, asked no more.
    bool given_up = false;
    bool said_fonts = false;
    // What the font library said when the module was loaded here.
    std::string fonts_words;
};

State g_state;

// The module's place: beside the program, at the same place relative to its folder as
// installed (DIZIRAR8_CAPTIONS_MODULE), never from the environment or the current folder.
std::string module_path() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<std::size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path + DIZIRAR8_CAPTIONS_MODULE;
}

std::optional<Module> open_module(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "the program's own folder is not known";
        return std::nullopt;
    }
    Module m;
    m.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        const char* said = ::dlerror();
        why = said != nullptr ? said : "cannot load " + path;
        return std::nullopt;
    }
    m.load = reinterpret_cast<Dizirar8CaptionsLoad>(::dlsym(m.handle, DIZIRAR8_CAPTIONS_LOAD));
    m.font = reinterpret_cast<Dizirar8CaptionsFont>(::dlsym(m.handle, DIZIRAR8_CAPTIONS_FONT));
    m.mask = reinterpret_cast<Dizirar8CaptionsMask>(::dlsym(m.handle, DIZIRAR8_CAPTIONS_MASK));
    if (m.load == nullptr || m.font == nullptr || m.mask == nullptr) {
        why = path + " is not this program's captions' module";
        ::dlclose(m.handle);
        return std::nullopt;
    }
    return m;
}

// --- Both ends -----------------------------------------------------------------------

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads `size` bytes; in the show, every wait also watches the end signals.
bool read_all(int fd, void* data, std::size_t size, bool watch_end) {
    auto* at = static_cast<unsigned char*>(data);
    while (size > 0) {
        if (watch_end) {
            if (EndSignals::received()) return false;
            pollfd fds[2] = {{fd, POLLIN, 0}, {EndSignals::fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0 || EndSignals::received()) return false;
            if (fds[0].revents == 0) continue;
        }
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <class T>
void put(std::string& to, const T& value) {
    to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& to, std::string_view text) {
    put(to, static_cast<std::uint32_t>(text.size()));
    to.append(text);
}

template <class T>
bool get(int fd, T& value, bool watch_end) {
    return read_all(fd, &value, sizeof value, watch_end);
}

bool get_text(int fd, std::string& text, bool watch_end) {
    std::uint32_t size = 0;
    if (!get(fd, size, watch_end) || size > kLongestText) return false;
    text.resize(size);
    return read_all(fd, text.data(), size, watch_end);
}

// --- The child -----------------------------------------------------------------------

bool say_hello(int fd, std::uint8_t word, std::string_view text) {
    std::string message;
    put(message, word);
    put_text(message, text);
    return write_all(fd, message.data(), message.size());
}

[[noreturn]] void serve(int socket, const std::string& path, pid_t parent) {
    // Gone with the show however it ends, a kill included.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGIO}) ::sigaction(sig, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the show's but standard input and output, and the socket: not its
    // connection, its lock or its signals' pipe.
    if (socket != kChildSocket && ::dup2(socket, kChildSocket) < 0) ::_exit(0);
    ::close_range(kChildSocket + 1, ~0U, 0);
    const int fd = kChildSocket;
    ::fcntl(fd, F_SETFD, 0);
    std::string why;
    const std::optional<Module> m = open_module(path, why);
    if (!m) {
        say_hello(fd, kFailed, why);
        ::_exit(0);
    }
    char said[512] = "";
    m->load(said, sizeof said);
    // Whatever the libraries say later is not the show's to print.
    if (const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
        ::dup2(quiet, STDERR_FILENO);
        ::close(quiet);
    }
    if (!say_hello(fd, kReady, said)) ::_exit(0);
    for (;;) {
        std::uint8_t ask = 0;
        if (!get(fd, ask, false)) ::_exit(0);
        if (ask == kAskFont) {
            std::int32_t bold = 0;
            double pixels = 0.0;
            std::string family;
            if (!get(fd, bold, false) || !get(fd, pixels, false) || !get_text(fd, family, false)) ::_exit(0);
            m->font(family.c_str(), bold, pixels);
            const std::uint8_t done = 1;
            if (!write_all(fd, &done, 1)) ::_exit(0);
            continue;
        }
        std::uint32_t count = 0;
        if (ask != kAskMasks || !get(fd, count, false)) ::_exit(0);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::int32_t bold = 0;
            double pixels = 0.0, dx = 0.0, dy = 0.0;
            std::string family, text;
            if (!get(fd, bold, false) || !get(fd, pixels, false) || !get(fd, dx, false) ||
                !get(fd, dy, false) || !get_text(fd, family, false) || !get_text(fd, text, false))
                ::_exit(0);
            std::int32_t box[4] = {0, 0, 0, 0};
            unsigned char* coverage = nullptr;
            m->mask(text.c_str(), family.c_str(), bold, pixels, dx, dy, box, &coverage);
            if (coverage == nullptr) box[2] = box[3] = 0;
            const std::size_t bytes = static_cast<std::size_t>(box[2]) * static_cast<std::size_t>(box[3]);
            const bool sent =
                write_all(fd, box, sizeof box) && (bytes == 0 || write_all(fd, coverage, bytes));
            std::free(coverage);
            if (!sent) ::_exit(0);
        }
    }
}

// --- The show's side -----------------------------------------------------------------

void say(const char* what, const std::string& why) {
    std::fprintf(stderr, "dizirar8: %s: %s\n", what, why.c_str());
}

void give_up(const std::string& why) {
    stop();
    if (!g_state.given_up) say("the captions cannot be drawn", why);
    g_state.given_up = true;
}

// Whether the program may open only so few files that the child's socket could cost it
// its connection or its lock.
bool few_descriptors() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kFewDescriptors;
}

// A child started, or the module here when none can be (or where descriptors are too
// few to spare one for the child); false when neither.
bool ready() {
    State& s = g_state;
    if (s.given_up || EndSignals::received()) return false;
    if (s.pid > 0 || s.here) return true;
    const std::string path = module_path();
    int pair[2];
    if (!few_descriptors() && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) serve(pair[1], path, parent);
        ::close(pair[1]);
        if (pid > 0) {
            s.pid = pid;
            s.fd = pair[0];
            s.greeted = false;
            return true;
        }
        ::close(pair[0]);
    }
    // No child to be had: drawn here, at the cost of the libraries in this process.
    std::string why;
    s.here = open_module(path, why);
    if (!s.here) {
        give_up(why);
        return false;
    }
    char said[512] = "";
    s.here->load(said, sizeof said);
    // Said once the show has a screen to run on.
    s.fonts_words = said;
    return true;
}

// What the font library said of its configuration, said once.
void say_fonts(const std::string& words) {
    State& s = g_state;
    if (!words.empty() && !s.said_fonts) say("the captions may lack their font", words);
    s.said_fonts = true;
}

// The child's first word, read once: false when it has none to give.
bool greeted() {
    State& s = g_state;
    if (s.greeted) return true;
    std::uint8_t word = kFailed;
    std::string text;
    if (!get(s.fd, word, true) || !get_text(s.fd, text, true)) {
        if (EndSignals::received()) {
            stop();
        } else {
            give_up("their maker ended without a word");
        }
        return false;
    }
    if (word != kReady) {
        give_up(text);
        return false;
    }
    s.greeted = true;
    say_fonts(text);
    return true;
}

// The child gone quiet or a signal came while waiting for it.
void lost() {
    if (EndSignals::received()) {
        stop();
    } else {
        give_up("their maker ended without an answer");
    }
}

// Hands `ask` to the child; false when it is gone, having said why if it could.
bool send(const std::string& ask) {
    if (write_all(g_state.fd, ask.data(), ask.size())) return true;
    if (greeted()) lost();
    return false;
}

}  // namespace

void start() {
    ready();
}

void load_font(const LabelFont& font) {
    if (!ready()) return;
    State& s = g_state;
    if (s.here) {
        say_fonts(s.fonts_words);
        s.here->font(std::string(font.family).c_str(), font.bold, font.pixels);
        return;
    }
    std::string ask;
    put(ask, std::uint8_t{kAskFont});
    put(ask, std::int32_t{font.bold});
    put(ask, font.pixels);
    put_text(ask, font.family);
    if (!send(ask)) return;
    std::uint8_t done = 0;
    if (!greeted()) return;
    if (!get(s.fd, done, true)) lost();
}

std::vector<TextMask> draw(std::span<const TextOrder> orders) {
    std::vector<TextMask> made(orders.size());
    if (orders.empty() || !ready()) return made;
    State& s = g_state;
    if (s.here) {
        say_fonts(s.fonts_words);
        for (std::size_t i = 0; i < orders.size(); ++i) {
            const TextOrder& o = orders[i];
            int box[4] = {0, 0, 0, 0};
            unsigned char* coverage = nullptr;
            s.here->mask(std::string(o.text).c_str(), std::string(o.font.family).c_str(), o.font.bold,
                         o.pixels, o.dx, o.dy, box, &coverage);
            if (coverage != nullptr && box[2] > 0 && box[3] > 0) {
                made[i] = TextMask{{}, box[2], box[3], box[0], box[1]};
                made[i].coverage.assign(coverage, coverage + static_cast<std::size_t>(box[2]) * box[3]);
            }
            std::free(coverage);
        }
        return made;
    }
    std::string ask;
    put(ask, std::uint8_t{kAskMasks});
    put(ask, static_cast<std::uint32_t>(orders.size()));
    for (const TextOrder& o : orders) {
        put(ask, std::int32_t{o.font.bold});
        put(ask, o.pixels);
        put(ask, o.dx);
        put(ask, o.dy);
        put_text(ask, o.font.family);
        put_text(ask, o.text);
    }
    if (!send(ask)) return made;
    if (!greeted()) return made;
    for (TextMask& mask : made) {
        std::int32_t box[4];
        if (!read_all(s.fd, box, sizeof box, true) || box[2] < 0 || box[3] < 0 || box[2] > kLargestMask ||
            box[3] > kLargestMask) {
            lost();
            return std::vector<TextMask>(orders.size());
        }
        mask = TextMask{{}, box[2], box[3], box[0], box[1]};
        mask.coverage.resize(static_cast<std::size_t>(box[2]) * static_cast<std::size_t>(box[3]));
        if (!read_all(s.fd, mask.coverage.data(), mask.coverage.size(), true)) {
            lost();
            return std::vector<TextMask>(orders.size());
        }
    }
    // Its work is done until the labels are made again, for another size.
    stop();
    return made;
}

void stop() {
    State& s = g_state;
    if (s.pid <= 0) return;
    ::close(s.fd);
    ::kill(s.pid, SIGKILL);
    while (::waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    s.pid = -1;
    s.fd = -1;
    s.greeted = false;
}

}  // namespace dizirar8::captions
