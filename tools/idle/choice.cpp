// The choice of idle source and of show (see choice.h).
#include "choice.h"

#include <array>

namespace dizirar8::idle {

// Decides by string and order rules alone: the predicates `offered` and `executable` that the
// caller passes in do the asking, so nothing here opens a connection or touches a file itself.
std::string_view source_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::ExtIdleNotifier:
            return "ext_idle_notifier_v1";
        case SourceKind::KdeIdle:
            return "org_kde_kwin_idle";
        case SourceKind::MutterIdleMonitor:
            return "org.gnome.Mutter.IdleMonitor";
        case SourceKind::X11ScreenSaver:
            return "MIT-SCREEN-SAVER";
    }
    return "";
}

std::optional<SourceKind> choose_source(const std::function<bool(SourceKind)>& offered) {
    constexpr std::array k_order{SourceKind::ExtIdleNotifier, SourceKind::KdeIdle,
                                 SourceKind::MutterIdleMonitor, SourceKind::X11ScreenSaver};
    for (const SourceKind kind : k_order) {
        if (offered(kind)) return kind;
    }
    return std::nullopt;
}

std::string find_show(std::string_view own_path, const std::function<bool(const std::string&)>& executable) {
    // A path without a slash names no folder, so the bare name is returned; "/opt/x/dizirar8-idle"
    // gives "/opt/x/dizirar8" when that can be run.
    const auto slash = own_path.rfind('/');
    if (slash != std::string_view::npos) {
        std::string beside(own_path.substr(0, slash + 1));
        beside += "dizirar8";
        if (executable(beside)) return beside;
    }
    return "dizirar8";
}

std::string lock_file_name(std::string_view where) {
    std::string name = "dizirar8-idle-";
    for (const char c : where) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-';
        // Slashes and spaces cannot reach the file name: "X display :0" becomes
        // "dizirar8-idle-X_display__0.lock".
        name += plain ? c : '_';
    }
    return name + ".lock";
}

}  // namespace dizirar8::idle
