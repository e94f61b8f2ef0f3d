// The autostart entry (see autostart.h).
#include "autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dizirar8::idle {

namespace {

// Works out where the login entry for the idle watcher belongs, builds its text and puts it on
// disk. The path functions take the environment's values as arguments and only compute strings, as
// do the two functions that build an entry, where quote_exec_argument escapes each word of the
// command. write_entry alone changes the file system, after make_folders has made the folders
// above the file.
bool is_set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// mkdir -p, 0700 for the folders it makes, as ~/.config is private.
bool make_folders(const std::string& path) {
    // The search starts at 1 so that the leading slash of an absolute path gives no empty part.
    // For /home/u/.config/autostart the loop makes /home, /home/u and /home/u/.config; the last
    // folder has no slash after it and is made below.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::string> user_autostart_path(const char* xdg_config_home, const char* home) {
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (is_set(xdg_config_home) && xdg_config_home[0] == '/') {
        return std::string(xdg_config_home) + "/autostart/" + std::string(k_autostart_file);
    }
    if (is_set(home)) return std::string(home) + "/.config/autostart/" + std::string(k_autostart_file);
    return std::nullopt;
}

std::vector<std::string> system_autostart_paths(const char* xdg_config_dirs) {
    const std::string_view dirs = is_set(xdg_config_dirs) ? xdg_config_dirs : "/etc/xdg";
    std::vector<std::string> paths;
    std::size_t start = 0;
    // For /a:/b the pieces start at 0 and 3, then start becomes 6, past the size of 5, and the
    // loop ends. A trailing colon gives one empty piece, which the test for a leading slash drops
    // together with relative folders.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        const std::string_view dir = dirs.substr(start, end - start);
        if (dir.starts_with('/')) {
            paths.push_back(std::string(dir) + "/autostart/" + std::string(k_autostart_file));
        }
        start = end + 1;
    }
    return paths;
}

std::string quote_exec_argument(std::string_view argument) {
    // The reserved characters of an Exec line; inside quotes ", `, $ and \ take a
    // backslash, and the file format then doubles every backslash once more.
    constexpr std::string_view k_reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument must be quoted too, or it would vanish from the line instead of being
    // passed as an empty word.
    bool plain = !argument.empty();
    for (const char c : argument) {
        if (k_reserved.find(c) != std::string_view::npos || c == '%' || c == '=') plain = false;
    }
    std::string quoted;
    if (plain) return std::string(argument);
    quoted += '"';
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            // Two backslashes reach the file: reading the value leaves one, which then escapes the
            // character inside the quotes. So a$b is written as "a\\$b".
            quoted += "\\\\";
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string autostart_entry(std::span<const std::string> command) {
    std::string exec;
    for (const auto& argument : command) {
        if (!exec.empty()) exec += ' ';
        exec += quote_exec_argument(argument);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=dizirar8 on idle\n"
           "Comment=Starts the dizirar8 show when the session has been idle for a while\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=dizirar8\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

std::string hidden_autostart_entry() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=dizirar8 on idle\n"
           "Exec=dizirar8-idle\n"
           "Hidden=true\n";
}

std::optional<std::string> write_entry(const std::string& path, const std::string& text) {
    const auto slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    if (!make_folders(folder)) return "cannot make " + folder + ": " + std::strerror(errno);
    // The text goes into a neighbour in the same folder, because rename swaps a file in one step
    // only within one file system. A reader of path sees the old entry or the new one, not a part.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            close(fd);
            unlink(temporary.c_str());
            return "cannot write " + temporary + ": " + std::strerror(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a write error that came late; rename is then skipped and the old entry
    // stays in place.
    if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return "cannot write " + path + ": " + std::strerror(error);
    }
    return std::nullopt;
}

}  // namespace dizirar8::idle
