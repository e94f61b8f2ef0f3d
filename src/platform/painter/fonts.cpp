// Loading the font configuration early and quietly.
#include "platform/painter/fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace dizirar8 {

std::string load_fonts_quietly() {
    // Standard error goes to a file in memory meanwhile: one descriptor, and one to
    // keep standard error by.
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0) return {};
    const int caught = ::memfd_create("dizirar8-fonts", MFD_CLOEXEC);
    if (caught < 0) {
        ::close(saved);
        return {};
    }
    std::fflush(stderr);
    ::dup2(caught, STDERR_FILENO);
    FcInit();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string said;
    char buffer[512];
    ssize_t n;
    off_t at = 0;
    while (said.size() < 2048 && (n = ::pread(caught, buffer, sizeof buffer, at)) > 0) {
        said.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(caught);
    // The first line, without the library's name in front: the program says whose it is.
    said = said.substr(0, said.find('\n'));
    constexpr std::string_view kPrefix = "Fontconfig error: ";
    if (said.starts_with(kPrefix)) said.erase(0, kPrefix.size());
    return said;
}

}  // namespace dizirar8
