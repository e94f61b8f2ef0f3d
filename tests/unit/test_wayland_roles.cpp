// Which role the show's surfaces take on a Wayland compositor, from the shells it
// offers: overlay layers where a layer shell stands beside xdg-shell, background layers
// under a host when only the layer shell is there, full-screen toplevels without a
// layer shell, and one line when neither shell is offered.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/wayland/roles.h"

namespace dizirar8 {
namespace {

TEST(WaylandRoles, FollowTheShellsOffered) {
    const struct {
        const char* name;
        bool wm_base, layer_shell;
        SurfaceRole role;
        bool hosted;
    } cases[] = {
        {"a desktop with a layer shell", true, true, SurfaceRole::OverlayLayer, false},
        {"a desktop without one", true, false, SurfaceRole::FullscreenToplevel, false},
        {"a locker's own display", false, true, SurfaceRole::HostedBackground, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_role(
            OfferedShells{.display = "wayland-1", .wm_base = c.wm_base, .layer_shell = c.layer_shell});
        ASSERT_TRUE(std::holds_alternative<SurfaceRole>(chosen)) << std::get<std::string>(chosen);
        EXPECT_EQ(std::get<SurfaceRole>(chosen), c.role);
        EXPECT_EQ(hosted_role(std::get<SurfaceRole>(chosen)), c.hosted);
    }
}

TEST(WaylandRoles, NeitherShellIsOneLineNamingTheDisplayAndBoth) {
    const auto chosen = choose_role(OfferedShells{.display = "wayland-7"});
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
    const std::string& why = std::get<std::string>(chosen);
    EXPECT_EQ(why.find('\n'), std::string::npos);
    for (const char* named : {"wayland-7", "xdg_wm_base", "zwlr_layer_shell_v1"}) {
        EXPECT_NE(why.find(named), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace dizirar8
