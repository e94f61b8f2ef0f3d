// dizirar8-render: runs the real show on the virtual clock and writes what it drew: the
// picture at the end of the passes (or at a chosen moment) as PNG and SVG, a timelapse
// of PNG frames, and a trace of every call.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/dizirar8.h"
#include "app/leaf_pol.h"
#include "options.h"
#include "surface/cairo/image_canvas.h"
#include "surface/cairo/svg_canvas.h"
#include "surface/virtual/recording.h"
#include "surface/virtual/virtual_host.h"

namespace {

using namespace dizirar8;

// The folder a path lies in, with its slash ("./" for a bare name).
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Files and folders get the usual permissions rather than mkstemp's private ones.
mode_t usual_mode(mode_t full) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return full & ~mask;
}

// A writer's reason without the temporary name it put in front.
std::string reason(const std::string& why, const std::string& temp_path) {
    const std::string prefix = temp_path + ": ";
    return why.compare(0, prefix.size(), prefix) == 0 ? why.substr(prefix.size()) : why;
}

// Renaming over a symbolic link would replace the link, and over a device (/dev/null,
// /dev/stdout) the device itself: a link is followed to what it names, and anything but
// a regular file or a new name is refused. The reason on failure.
std::optional<std::string> resolve_final_path(std::string& path, bool folder = false) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return std::string(folder                ? std::strerror(ENOTDIR)
                           : S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                                 : "not a regular file");
    }
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    return std::nullopt;
}

// A file written under a temporary name beside its final one and renamed into place
// only when complete, so a failed run leaves nothing half-written.
// A template for mkstemp or mkdtemp: a hidden name in the folder of `path`.
std::vector<char> temp_template_beside(const std::string& path) {
    const std::string name = folder_of(path) + ".dizirar8-render.XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    return buf;
}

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
        if (auto why = resolve_final_path(m_path)) return why;
        std::vector<char> buf = temp_template_beside(m_path);
        const int fd = ::mkstemp(buf.data());
        if (fd < 0) return std::string(std::strerror(errno));
        m_temp = buf.data();
        ::fchmod(fd, usual_mode(0666));
        m_file = ::fdopen(fd, "w");
        if (m_file == nullptr) return std::string(std::strerror(errno));
        return std::nullopt;
    }

    std::FILE* file() const { return m_file; }
    const std::string& temp_path() const { return m_temp; }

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

// The frames are written into a temporary folder beside the final one, which is
// renamed into place only when every frame is there: a failed run leaves no frames,
// and a finished one never mixes its frames with older ones.
class FramesFolder {
public:
    explicit FramesFolder(std::string path) : m_path(std::move(path)) {
        while (m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
    }
    FramesFolder(const FramesFolder&) = delete;
    FramesFolder& operator=(const FramesFolder&) = delete;
    ~FramesFolder() { remove_temp(); }

    // Checks that the folder is new or empty and creates the temporary one; the reason
    // on failure.
    std::optional<std::string> open() {
        if (auto why = resolve_final_path(m_path, true)) return why;
        if (!holds_nothing(m_path)) return std::string(std::strerror(ENOTEMPTY));
        std::vector<char> buf = temp_template_beside(m_path);
        if (::mkdtemp(buf.data()) == nullptr) return std::string(std::strerror(errno));
        m_temp = buf.data();
        ::chmod(m_temp.c_str(), usual_mode(0777));
        return std::nullopt;
    }

    // Writes frame `number` (from 1) from the picture as it stands; `unchanged` when
    // nothing has been drawn since the frame before, which is then copied rather than
    // encoded again (the show's long waits and high frame rates make many such frames).
    // The reason on failure.
    std::optional<std::string> write(std::int64_t number, const ImageCanvas& canvas, bool unchanged) {
        char name[40];
        std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", number);
        const std::string path = m_temp + "/" + name;
        const bool copy = unchanged && !m_written.empty();
        const std::string previous = copy ? m_written.back() : std::string();
        m_written.push_back(path);
        if (copy) {
            std::error_code error;
            std::filesystem::copy_file(previous, path, error);
            if (error) return std::string(name) + ": " + error.message();
        } else if (auto why = canvas.write_png(path)) {
            return std::string(name) + ": " + reason(*why, path);
        }
        return std::nullopt;
    }

    std::optional<std::string> commit() {
        if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return std::string(std::strerror(errno));
        m_temp.clear();
        m_written.clear();
        return std::nullopt;
    }

private:
    // True for an empty folder and for one that doesn't exist yet.
    static bool holds_nothing(const std::string& path) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return errno == ENOENT;
        bool empty = true;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                empty = false;
                break;
            }
        }
        ::closedir(dir);
        return empty;
    }

    void remove_temp() {
        if (m_temp.empty()) return;
        for (const std::string& path : m_written) ::unlink(path.c_str());
        ::rmdir(m_temp.c_str());
        m_temp.clear();
    }

    std::string m_path;
    std::string m_temp;
    std::vector<std::string> m_written;
};

// Passes every drawing call on to each of several canvases, and notes that one came.
class FanOut : public Surface {
public:
    void add(Surface* surface) { m_surfaces.push_back(surface); }
    void draw(const DrawCall& call) override {
        m_drawn = true;
        for (Surface* s : m_surfaces) s->draw(call);
    }
    // Whether anything was drawn since the last call.
    bool take_drawn() { return std::exchange(m_drawn, false); }

private:
    std::vector<Surface*> m_surfaces;
    bool m_drawn = false;
};

// "frames 120/540" on one line that redraws itself, for a person watching.
class Progress {
public:
    explicit Progress(std::int64_t total) : m_total(total), m_shown(::isatty(STDERR_FILENO) == 1) {}
    void frame_done(std::int64_t done) {
        if (m_shown) std::fprintf(stderr, "\rdizirar8-render: frames %" PRId64 "/%" PRId64, done, m_total);
    }
    void end() {
        if (m_shown) std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    std::int64_t m_total;
    bool m_shown;
};

int cannot_write(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "dizirar8-render: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

std::unique_ptr<OutputFile> open_output(const std::optional<std::string>& path,
                                        std::optional<std::string>& why) {
    if (!path) return nullptr;
    auto file = std::make_unique<OutputFile>(*path);
    why = file->open();
    return file;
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
        std::printf("%s\n", render::help_text().c_str());
        return 0;
    }

    // Everything that can't be written fails here, before the show runs.
    std::optional<std::string> why;
    const std::optional<std::string> trace_path =
        options.trace && *options.trace != "-" ? options.trace : std::nullopt;
    auto trace_file = open_output(trace_path, why);
    if (why) return cannot_write(*trace_path, *why);
    auto png_file = open_output(options.png, why);
    if (why) return cannot_write(*options.png, *why);
    auto svg_file = open_output(options.svg, why);
    if (why) return cannot_write(*options.svg, *why);
    std::unique_ptr<FramesFolder> frames;
    if (options.frames) {
        frames = std::make_unique<FramesFolder>(*options.frames);
        if (auto failed = frames->open()) return cannot_write(*options.frames, *failed);
    }

    VirtualHost host(VirtualHost::Options{.seed = options.seed, .close_after_pauses = options.passes});
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(trace_file ? trace_file->file() : stdout);
        host.set_sink(trace.get());
    }
    FanOut canvases;
    std::unique_ptr<ImageCanvas> image;
    std::unique_ptr<SvgCanvas> vector;
    // The pictures carry the window's labels, as the screen does.
    const WindowDesign& design = DiziRar8::design();
    try {
        if (options.png || options.frames)
            image = std::make_unique<ImageCanvas>(options.width, options.height, design.labels, design.label_font);
        if (options.svg)
            vector = std::make_unique<SvgCanvas>(options.width, options.height, design.labels, design.label_font);
    } catch (const std::exception& e) {
        // A 16384 x 16384 picture takes 1 GiB.
        std::fprintf(stderr, "dizirar8-render: cannot make a picture of %dx%d: %s\n", options.width,
                     options.height, e.what());
        return 1;
    }
    if (image) canvases.add(image.get());
    if (vector) canvases.add(vector.get());
    host.set_canvas(&canvases);

    const std::int64_t frame_total = frames ? render::frame_count(options) : 0;
    std::int64_t frames_done = 0;
    std::optional<std::string> frame_error;
    Progress progress(frame_total);
    // Frame k shows what stands once every call made up to k/fps s of show time is drawn.
    const auto take_frames_before = [&](double t) {
        while (!frame_error && frames_done < frame_total &&
               static_cast<double>(frames_done + 1) / options.fps + render::kSlackSeconds < t) {
            frame_error = frames->write(frames_done + 1, *image, !canvases.take_drawn());
            if (!frame_error) progress.frame_done(++frames_done);
        }
    };
    if (frames || options.at) {
        host.set_clock_listener([&](double, double to) {
            if (frames) take_frames_before(to);
            if (frame_error || (options.at && to > *options.at + render::kSlackSeconds)) throw EndOfShow{};
        });
    }

    try {
        LEAF_POL::Main(host, host);
    } catch (const EndOfShow&) {
    }
    // Frames still due when the show ends show its last picture.
    if (frames) take_frames_before(std::numeric_limits<double>::infinity());
    progress.end();
    if (frame_error) return cannot_write(*options.frames, *frame_error);

    if (trace_file) {
        if (auto failed = trace_file->commit()) return cannot_write(*options.trace, *failed);
    } else if (trace && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        return cannot_write("standard output", std::strerror(errno));
    }
    if (png_file) {
        if (auto failed = image->write_png(png_file->temp_path()))
            return cannot_write(*options.png, reason(*failed, png_file->temp_path()));
        if (auto failed = png_file->commit()) return cannot_write(*options.png, *failed);
    }
    if (svg_file) {
        if (auto failed = vector->write_svg(svg_file->temp_path()))
            return cannot_write(*options.svg, reason(*failed, svg_file->temp_path()));
        if (auto failed = svg_file->commit()) return cannot_write(*options.svg, *failed);
    }
    if (frames) {
        if (auto failed = frames->commit()) return cannot_write(*options.frames, *failed);
    }
    return 0;
}
