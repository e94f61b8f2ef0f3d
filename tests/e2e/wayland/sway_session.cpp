// A test's own headless sway (see sway_session.h).
#include "wayland/sway_session.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Runs a sway of the test's own in a private folder and lets the test steer and look at it. Both
// constructors go through start, which writes the config, launches sway and returns only when it
// answers on its IPC socket; the other methods rely on the socket names found there. Commands and
// queries go through swaymsg and its JSON, pictures through grim, and layer surfaces are counted
// from sway's debug log. When the tests run as root, sway runs as a separate user, who must then
// own the folders.
constexpr const char* kSessionUser = "dizirar8-test";
constexpr milliseconds kStartTimeout{15000};

// With switch_to false the ids are the test's own: nothing is handed over and commands run
// unwrapped.
struct SessionUser {
    bool switch_to = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

const SessionUser& session_user() {
    // Worked out once per process, by the first caller. If it throws, the static stays unset and
    // the next call tries again.
    static const SessionUser user = [] {
        SessionUser u{false, getuid(), getgid()};
        if (geteuid() != 0) return u;
        // Tests started side by side may all find the user missing; the useradd that
        // loses the race fails, and the next look finds the user the other one made.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // The look comes before the useradd, so a user left by an earlier run is taken as it
            // is. The ids are copied out at once, since getpwnam's record is overwritten by later
            // calls.
            if (const passwd* pw = getpwnam(kSessionUser)) {
                return SessionUser{true, pw->pw_uid, pw->pw_gid};
            }
            run_helper({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                        "/usr/sbin/nologin", kSessionUser},
                       clean_environment());
            if (getpwnam(kSessionUser) == nullptr) sleep_for(milliseconds(100));
        }
        throw std::runtime_error(std::string("cannot make the user ") + kSessionUser + " that sway runs as");
    }();
    return user;
}

void give_to_session_user(const std::string& path) {
    const SessionUser& user = session_user();
    if (user.switch_to && chown(path.c_str(), user.uid, user.gid) != 0) {
        throw std::runtime_error("cannot hand " + path + " to " + kSessionUser);
    }
}

// The first socket in `dir` whose name starts with `prefix`.
std::string find_socket(const std::string& dir, const std::string& prefix) {
    // A folder that cannot be read counts as empty, and the caller gets an empty name and may ask
    // again. The socket check passes over plain files with the same prefix, such as the
    // wayland-1.lock that lies beside wayland-1.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(prefix) && entry.is_socket(ignored)) return name;
    }
    return {};
}

// A binary PPM (P6) as grim writes it.
Picture read_ppm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    // Exactly one byte parts the header from the pixels. Skipping white space instead could eat
    // pixels whose value happens to be a space or a newline.
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || depth != 255) {
        throw std::runtime_error("grim wrote no picture");
    }
    // The header "P6\n1920 1080\n255\n" puts start at 17, so that picture needs 17 + 1920 * 1080 *
    // 3 = 6220817 bytes. The product is taken in size_t to keep large sizes from overflowing an
    // int.
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    if (data.size() < start + std::size_t(width) * height * 3)
        throw std::runtime_error("grim's picture is short");
    Picture picture(width, height);
    // Read as unsigned bytes, for a plain char may be signed and turn values above 127 negative.
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data() + start);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) picture.set(x, y, Rgb{p[0], p[1], p[2]});
    }
    return picture;
}

// Walks the tree depth first and hands the name of the nearest output above down to each view. A
// node counts as a view when its app_id is a string; for other nodes the lookup gives null or
// another kind.
void collect_views(const Json& node, const std::string& output, std::vector<ViewInfo>& views) {
    const std::string& type = node["type"].string();
    const std::string here = type == "output" ? node["name"].string() : output;
    if (node["app_id"].kind() == Json::Kind::String) {
        const Json& rect = node["rect"];
        views.push_back(ViewInfo{node["name"].string(), node["app_id"].string(), here,
                                 int(rect["x"].number()), int(rect["y"].number()),
                                 int(rect["width"].number()), int(rect["height"].number()),
                                 node["fullscreen_mode"].number() == 1, node["visible"].boolean()});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const Json& child : node[children].items()) collect_views(child, here, views);
    }
}

}  // namespace

// The folder must not exist yet and its parent must: mkdir fails otherwise and this throws. So a
// session needs a fresh folder each time.
std::string make_session_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path);
    give_to_session_user(path);
    return path;
}

Picture grim_screenshot(const Environment& env, const std::string& output, bool with_cursor) {
    std::vector<std::string> argv{"grim", "-t", "ppm"};
    // Without a name grim captures the whole layout, all outputs in one picture.
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    if (with_cursor) argv.push_back("-c");
    // The dash sends the picture to standard output, from where it lands in data.
    argv.push_back("-");
    std::string data;
    const ExitStatus status = run_helper(argv, env, milliseconds(10000), &data);
    if (!status.clean()) {
        std::ostringstream message;
        message << "grim ended with " << status;
        throw std::runtime_error(message.str());
    }
    return read_ppm(data);
}

std::vector<std::string> as_session_user(const std::vector<std::string>& argv) {
    const SessionUser& user = session_user();
    if (!user.switch_to) return argv;
    // Death with the test, as the harness's other children: a new user drops the
    // parent-death signal, which setpriv sets again after the switch.
    std::vector<std::string> wrapped{"setpriv",
                                     "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid),
                                     "--clear-groups",
                                     "--pdeathsig",
                                     "KILL",
                                     "--"};
    // The command comes after "--", so that its own options, such as sway's -d, are not taken for
    // setpriv's.
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

SwaySession::SwaySession(const std::string& dir, int outputs, int width, int height) {
    std::ostringstream config;
    // Room for the outputs a test makes later, side by side.
    for (int i = 1; i <= 4; ++i) {
        // With a width of 1920 the outputs stand at x = 0, 1920, 3840 and 5760, so none overlaps
        // another.
        config << "output HEADLESS-" << i << " resolution " << width << "x" << height << " position "
               << (i - 1) * width << " 0\n";
    }
    start(dir, config.str(),
          Environment{{"WLR_BACKENDS", "headless"}, {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)}});
}

SwaySession::SwaySession(const std::string& dir, const SwaySession& host, int outputs) {
    // The host's socket is given by its full path because this sway gets a runtime folder of its
    // own, where a bare name would not be found. The host has to keep running as long as this
    // session does.
    start(dir, "",
          Environment{{"WLR_BACKENDS", "wayland"},
                      {"WLR_WL_OUTPUTS", std::to_string(outputs)},
                      {"WAYLAND_DISPLAY", host.socket_path()}});
}

void SwaySession::start(const std::string& dir, const std::string& config_text, const Environment& backend) {
    give_to_session_user(dir);
    // A folder for this sway alone: find_socket takes the first match, so another compositor's
    // sockets in it could be picked up.
    m_runtime_dir = make_session_directory(dir + "/runtime");
    const std::string home = make_session_directory(dir + "/home");
    const std::string config = dir + "/sway.config";
    {
        std::ofstream out(config);
        out << "xwayland disable\n" << config_text;
        if (!out) throw std::runtime_error("cannot write " + config);
    }
    // Readable by all whatever the umask, since the test's user writes the file and the session
    // user reads it.
    chmod(config.c_str(), 0644);
    m_log_path = dir + "/sway.log";

    Environment env = clean_environment();
    // An inherited value would point to some other sway's or i3's socket.
    env.erase("SWAYSOCK");
    env.erase("I3SOCK");
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    env["XDG_RUNTIME_DIR"] = m_runtime_dir;
    env["WLR_LIBINPUT_NO_DEVICES"] = "1";
    // Software rendering, so no graphics device is needed.
    env["WLR_RENDERER"] = "pixman";
    // Applied last, so the backend's values win over the ones above.
    for (const auto& [name, value] : backend) env[name] = value;
    // Debug output: the layer surfaces' comings and goings are told nowhere else.
    m_sway = std::make_unique<Process>(as_session_user({"sway", "-d", "-c", config}), env,
                                       Redirect{"", m_log_path});

    const auto deadline = Clock::now() + kStartTimeout;
    for (;;) {
        if (!m_sway->running()) throw std::runtime_error("sway ended at start-up:\n" + read_file(m_log_path));
        if (Clock::now() >= deadline)
            throw std::runtime_error("sway did not start:\n" + read_file(m_log_path));
        m_display_name = find_socket(m_runtime_dir, "wayland-");
        const std::string ipc = find_socket(m_runtime_dir, "sway-ipc.");
        if (!m_display_name.empty() && !ipc.empty()) {
            m_ipc_socket = m_runtime_dir + "/" + ipc;
            std::string ignored;
            // The sockets can be there before sway serves them, so only an answered request ends
            // the wait.
            if (run_helper({"swaymsg", "-s", m_ipc_socket, "-t", "get_version"}, clean_environment(),
                           milliseconds(5000), &ignored)
                    .clean()) {
                break;
            }
        }
        sleep_for(milliseconds(10));
    }
}

SwaySession::~SwaySession() = default;

Environment SwaySession::client_environment() const {
    Environment env = clean_environment();
    env.erase("SWAYSOCK");
    env.erase("I3SOCK");
    env["XDG_RUNTIME_DIR"] = m_runtime_dir;
    env["WAYLAND_DISPLAY"] = m_display_name;
    return env;
}

// Throws with the arguments and the output when swaymsg fails, so callers need no check of their
// own.
std::string SwaySession::swaymsg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"swaymsg", "-s", m_ipc_socket};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    const ExitStatus status = run_helper(argv, clean_environment(), milliseconds(10000), &output);
    if (!status.clean()) {
        std::ostringstream message;
        message << "swaymsg";
        for (const auto& arg : args) message << ' ' << arg;
        message << " ended with " << status << ": " << output;
        throw std::runtime_error(message.str());
    }
    return output;
}

std::vector<OutputInfo> SwaySession::outputs() {
    std::vector<OutputInfo> out;
    const Json outputs = Json::parse(swaymsg({"-r", "-t", "get_outputs"}));
    for (const Json& o : outputs.items()) {
        // Outputs that are not active are left out, so the list may be empty.
        if (!o["active"].boolean()) continue;
        // The rectangle is in layout units, not pixels: at scale 2 an output 1920 pixels wide
        // reads as 960.
        const Json& rect = o["rect"];
        out.push_back(OutputInfo{o["name"].string(), int(rect["x"].number()), int(rect["y"].number()),
                                 int(rect["width"].number()), int(rect["height"].number()),
                                 o["scale"].number()});
    }
    return out;
}

std::vector<ViewInfo> SwaySession::views() {
    std::vector<ViewInfo> out;
    collect_views(Json::parse(swaymsg({"-r", "-t", "get_tree"})), "", out);
    return out;
}

LayerSurfaces SwaySession::layer_surfaces(const std::string& name_space) {
    // Each call goes on from where the last one stopped, and the counts in m_layers build up over
    // the calls.
    std::ifstream log(m_log_path, std::ios::binary);
    log.seekg(std::streamoff(m_log_read));
    // Whole lines only: one still being written is read the next time.
    for (std::string line; std::getline(log, line) && !log.eof();) {
        // The 1 is the newline that getline dropped. Counting a line without one would put the
        // next read in the middle of the text.
        m_log_read += line.size() + 1;
        static const std::string made = "new layer surface: namespace ", gone = "Layer surface destroyed (",
                                 unplaced = "no output to auto-assign layer surface '";
        if (const auto at = line.find(made); at != std::string::npos) {
            std::istringstream words(line.substr(at + made.size()));
            std::string name, layer_word;
            int layer = -1;
            words >> name >> layer_word >> layer;
            ++m_layers[name].live;
            m_layers[name].layers.insert(layer);
        } else if (const auto at = line.find(gone); at != std::string::npos) {
            // The name lies between the bracket and the last ')'. In "Layer surface destroyed
            // (show)" the opening text is 25 long and the ')' is at 29, which leaves 4 characters.
            --m_layers[line.substr(at + gone.size(), line.rfind(')') - at - gone.size())].live;
        } else if (const auto at = line.find(unplaced); at != std::string::npos) {
            // Closed at once for want of an output, before it was ever counted as gone.
            --m_layers[line.substr(at + unplaced.size(), line.rfind('\'') - at - unplaced.size())].live;
        }
    }
    // A namespace not yet seen gets a new entry here. The layers set only grows: it tells where
    // surfaces have been, while live tells how many there are now.
    return m_layers[name_space];
}

int SwaySession::seat_capabilities() {
    const Json seats = Json::parse(swaymsg({"-r", "-t", "get_seats"}));
    // Looks at the first seat only; no seat reads as 0, the same as one without capabilities.
    return seats.items().empty() ? 0 : int(seats.items().front()["capabilities"].number());
}

Picture SwaySession::screenshot(const std::string& output, bool with_cursor) {
    return grim_screenshot(client_environment(), output, with_cursor);
}

}  // namespace e2e
