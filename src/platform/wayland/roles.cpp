// The choice of the views' role (see roles.h).
#include "platform/wayland/roles.h"

namespace dizirar8 {

std::variant<SurfaceRole, std::string> choose_role(const OfferedShells& offered) {
    if (offered.layer_shell) {
        return offered.wm_base ? SurfaceRole::OverlayLayer : SurfaceRole::HostedBackground;
    }
    if (offered.wm_base) return SurfaceRole::FullscreenToplevel;
    return "the Wayland compositor at " + offered.display +
           " offers no xdg-shell (xdg_wm_base) nor a layer shell (zwlr_layer_shell_v1)";
}

}  // namespace dizirar8
