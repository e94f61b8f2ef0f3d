// dizirar8-render: runs the real show on the virtual clock for a number of passes and
// writes the picture as it stands at the end (PNG) and a trace of every call.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/leaf_pol.h"
#include "options.h"
#include "surface/image_canvas.h"
#include "surface/recording.h"
#include "surface/virtual_host.h"

namespace {

using namespace dizirar8;

// A file written under a temporary name beside its final one and renamed into place
// only when complete, so a failed run leaves nothing half-written.
class OutputFile {
public:
    explicit OutputFile(std::string path) : m_path(std::move(path)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (m_file != nullptr) std::fclose(m_file);
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }

    // Creates the temporary file; the reason on failure.
    std::optional<std::string> open() {
        const auto slash = m_path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : m_path.substr(0, slash + 1);
        std::string name = (slash == std::string::npos ? "./" : dir) + ".dizirar8-render.XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        const int fd = ::mkstemp(buf.data());
        if (fd < 0) return std::string(std::strerror(errno));
        m_temp = buf.data();
        // Files get the usual permissions rather than mkstemp's private 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        m_file = ::fdopen(fd, "w");
        if (m_file == nullptr) return std::string(std::strerror(errno));
        return std::nullopt;
    }

    std::FILE* file() const { return m_file; }
    const std::string& temp_path() const { return m_temp; }
    const std::string& path() const { return m_path; }

    // Closes the temporary file and renames it to its final name.
    std::optional<std::string> commit() {
        if (m_file != nullptr) {
            const bool failed = std::ferror(m_file) != 0;
            const int saved = errno;
            const int closed = std::fclose(m_file);
            m_file = nullptr;
            if (failed || closed != 0) return std::string(std::strerror(failed ? saved : errno));
        }
        if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return std::string(std::strerror(errno));
        m_temp.clear();
        return std::nullopt;
    }

private:
    std::string m_path;
    std::string m_temp;
    std::FILE* m_file = nullptr;
};

int cannot_write(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "dizirar8-render: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = render::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "dizirar8-render: %s\n%s\n", error->c_str(), render::usage().c_str());
        return 2;
    }
    const render::Options& options = std::get<render::Options>(parsed);
    if (options.help) {
        std::printf("%s\n", render::usage().c_str());
        return 0;
    }

    std::unique_ptr<OutputFile> trace_file;
    if (options.trace && *options.trace != "-") {
        trace_file = std::make_unique<OutputFile>(*options.trace);
        if (auto why = trace_file->open()) return cannot_write(*options.trace, *why);
    }
    std::unique_ptr<OutputFile> png_file;
    if (options.png) {
        png_file = std::make_unique<OutputFile>(*options.png);
        if (auto why = png_file->open()) return cannot_write(*options.png, *why);
    }

    VirtualHost host(VirtualHost::Options{.seed = options.seed, .close_after_pauses = options.passes});
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(trace_file ? trace_file->file() : stdout);
        host.set_sink(trace.get());
    }
    std::unique_ptr<ImageCanvas> canvas;
    if (options.png) {
        canvas = std::make_unique<ImageCanvas>(options.width, options.height);
        host.set_canvas(canvas.get());
    }

    try {
        LEAF_POL::Main(host);
    } catch (const EndOfShow&) {
    }

    if (trace_file) {
        if (auto why = trace_file->commit()) return cannot_write(*options.trace, *why);
    } else if (trace && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        return cannot_write("standard output", std::strerror(errno));
    }
    if (png_file) {
        if (auto why = canvas->write_png(png_file->temp_path())) return cannot_write(*options.png, *why);
        if (auto why = png_file->commit()) return cannot_write(*options.png, *why);
    }
    return 0;
}
