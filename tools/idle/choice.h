// Which idle source to use and which show to run: the first source the session
// offers, and the show beside this program before the one on the PATH.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dizirar8::idle {

enum class SourceKind {
    ExtIdleNotifier,    // Wayland ext_idle_notifier_v1
    KdeIdle,            // Wayland org_kde_kwin_idle
    MutterIdleMonitor,  // org.gnome.Mutter.IdleMonitor on the session bus
    X11ScreenSaver,     // MIT-SCREEN-SAVER, with SYNC's idle counter for the edges
};

// The protocol's or interface's own name, as --verbose says it.
std::string_view source_name(SourceKind kind);

// The first kind `offered` says yes to, asked in the order above and no further: on
// GNOME an X connection would start Xwayland only to be left unused.
std::optional<SourceKind> choose_source(const std::function<bool(SourceKind)>& offered);

// The show to run for a watcher at `own_path`: "dizirar8" in the same folder when
// that is executable, else the bare name, for a search of the PATH.
std::string find_show(std::string_view own_path, const std::function<bool(const std::string&)>& executable);

// The lock file, in the runtime directory, that one watcher per session holds: named
// after where its idle source is ("X display :0", "Wayland display wayland-1"), with
// anything but letters, digits, '.' and '-' made '_'.
std::string lock_file_name(std::string_view where);

}  // namespace dizirar8::idle
