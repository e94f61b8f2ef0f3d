// dizirar8-render.exe: the render tool on Windows. It runs the real show on the virtual
// clock and writes the trace of every call, the same bytes as on any other platform;
// the pictures need Cairo's PNG and SVG writers, which this build leaves out.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/leaf_pol.h"
#include "options.h"
#include "platform/driver.h"
#include "platform/virtual/recording.h"
#include "platform/virtual/virtual_host.h"
#include "platform/win32/system_message.h"

namespace {

using namespace dizirar8;

int cannot_write(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "dizirar8-render: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto read = render::read_command_line(argc, argv, render::Build::TraceOnly);
    if (const int* status = std::get_if<int>(&read)) return *status;
    const render::Options& options = std::get<render::Request>(read).options;
    if (!options.trace)
        return render::usage_error("nothing to write: give --trace", render::Build::TraceOnly);

    // A trace file is written under a temporary name beside it and moved into place
    // when complete, so a failed run leaves nothing behind.
    const bool to_stdout = *options.trace == "-";
    const std::string temp =
        to_stdout ? std::string() : *options.trace + ".tmp" + std::to_string(GetCurrentProcessId());
    std::FILE* out = stdout;
    // Line ends as the trace has them, not as text on Windows: the same bytes as elsewhere.
    if (to_stdout) _setmode(_fileno(stdout), _O_BINARY);
    if (!to_stdout) {
        out = std::fopen(temp.c_str(), "wbx");
        if (out == nullptr) return cannot_write(*options.trace, std::strerror(errno));
    }

    VirtualHost host(VirtualHost::Options{.seed = options.seed, .close_after_pauses = options.passes});
    TraceWriter trace(out);
    host.set_sink(&trace);
    if (options.at) {
        host.set_clock_listener([&](double, double to) { return to <= *options.at + render::kSlackSeconds; });
    }
    Driver driver(host, host);
    driver.set_log(&trace);
    driver.run([&] { LEAF_POL::Main(driver, host); });

    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    const std::string why = written ? std::string() : std::strerror(errno);
    if (to_stdout) return written ? 0 : cannot_write("standard output", why);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        DeleteFileA(temp.c_str());
        return cannot_write(*options.trace, written ? std::strerror(errno) : why);
    }
    if (!MoveFileExA(temp.c_str(), options.trace->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileA(temp.c_str());
        return cannot_write(*options.trace, system_message(code));
    }
    return 0;
}
