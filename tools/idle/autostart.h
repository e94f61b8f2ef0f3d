// Starting the watcher at login through XDG autostart, which GNOME, Plasma, MATE,
// Xfce and the other desktops with a session manager read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dizirar8::idle {

inline constexpr std::string_view k_autostart_file = "dizirar8-idle.desktop";

// The user's entry: $XDG_CONFIG_HOME/autostart/…, else ~/.config/autostart/…; nothing
// when neither variable says where that is.
std::optional<std::string> user_autostart_path(const char* xdg_config_home, const char* home);

// The folders of $XDG_CONFIG_DIRS (/etc/xdg when unset) where a system-wide entry of
// the same name would be, each with the file's name.
std::vector<std::string> system_autostart_paths(const char* xdg_config_dirs);

// One argument of an Exec line, quoted where the desktop entry format needs it.
std::string quote_exec_argument(std::string_view argument);

// The entry that starts `command` (the program and its arguments) at login.
std::string autostart_entry(std::span<const std::string> command);
// The entry that keeps a system-wide one of the same name from starting: Hidden=true
// is the one key every desktop honours.
std::string hidden_autostart_entry();

// Writes `text` to `path` whole or not at all, making the folder; the error in one
// line when it cannot.
std::optional<std::string> write_entry(const std::string& path, const std::string& text);

}  // namespace dizirar8::idle
