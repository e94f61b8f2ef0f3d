// dizirar8-render: runs the real show on the virtual clock and writes what it drew: the
// picture at the end of the passes (or at a chosen moment) as PNG and SVG, a timelapse
// of PNG frames, and a trace of every call.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/dizirar8.h"
#include "app/leaf_pol.h"
#include "files.h"
#include "options.h"
#include "platform/driver.h"
#include "platform/painter/fonts.h"
#include "platform/painter/image_canvas.h"
#include "platform/painter/svg_canvas.h"
#include "platform/posix/standard_streams.h"
#include "platform/virtual/recording.h"
#include "platform/virtual/virtual_host.h"

namespace {

using namespace dizirar8;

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
        if (!m_shown) return;
        std::fprintf(stderr, "\rdizirar8-render: frames %" PRId64 "/%" PRId64, done, m_total);
        render::set_progress_showing(true);
    }
    void end() {
        if (m_shown) std::fputc('\n', stderr);
        m_shown = false;
        render::set_progress_showing(false);
    }

private:
    std::int64_t m_total;
    bool m_shown;
};

// "-" in a message is standard output.
std::string shown_path(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

int cannot_write(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "dizirar8-render: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// The outputs asked for, each with the place it really goes.
struct Outputs {
    struct One {
        const char* option;
        std::string path;  // as given
        render::Target target;
        bool direct = false;  // written straight to it (render::direct_target)
    };
    std::optional<One> trace, png, svg, frames;

    std::vector<const One*> all() const {
        std::vector<const One*> out;
        for (const auto* one : {&trace, &png, &svg, &frames})
            if (*one) out.push_back(&**one);
        return out;
    }
};

// True when `inner` names a place inside the folder `outer`, by their names alone: for
// a folder that does not exist yet, whose insides cannot be resolved.
bool named_inside(const std::string& inner, const std::string& outer) {
    std::error_code error;
    const auto normal = [&](const std::string& path) {
        auto p = std::filesystem::absolute(path, error).lexically_normal();
        return p.has_filename() ? p : p.parent_path();
    };
    const auto in = normal(inner), out = normal(outer);
    if (error) return false;
    const auto [o, i] = std::mismatch(out.begin(), out.end(), in.begin(), in.end());
    return o == out.end() && i != in.end();
}

// Finds where each output goes; on failure the one line and the status to end with.
std::optional<int> resolve_outputs(const render::Options& options, Outputs& outputs) {
    const auto resolve = [&](const char* option, const std::optional<std::string>& path, bool folder,
                             std::optional<Outputs::One>& into) -> std::optional<int> {
        if (!path) return std::nullopt;
        if (!folder) {
            if (auto direct = render::direct_target(*path)) {
                into = Outputs::One{option, *path, *direct, true};
                return std::nullopt;
            }
        }
        auto resolved = render::resolve_target(*path, folder);
        if (const auto* why = std::get_if<std::string>(&resolved)) {
            // In a frames folder still to be made, a file has no folder yet; that it
            // would go among the frames is what is wrong.
            if (!folder && options.frames && named_inside(*path, *options.frames))
                return render::usage_error(std::string(option) + " " + *path +
                                           " lies in the --frames folder");
            return cannot_write(*path, *why);
        }
        into = Outputs::One{option, *path, std::get<render::Target>(resolved)};
        return std::nullopt;
    };
    if (auto failed = resolve("--trace", options.trace, false, outputs.trace)) return failed;
    if (auto failed = resolve("--png", options.png, false, outputs.png)) return failed;
    if (auto failed = resolve("--svg", options.svg, false, outputs.svg)) return failed;
    if (auto failed = resolve("--frames", options.frames, true, outputs.frames)) return failed;

    // Two outputs in one place would leave only the one written last: the same path
    // after following links, another name of the same file, or a file in the frames folder.
    const auto all = outputs.all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const render::Target& a = all[i]->target;
            const render::Target& b = all[j]->target;
            const bool same =
                a.path == b.path || (a.existing && b.existing && a.existing->st_dev == b.existing->st_dev &&
                                     a.existing->st_ino == b.existing->st_ino);
            if (same)
                return render::usage_error(std::string(all[i]->option) + " and " + all[j]->option +
                                           " write to the same place (" + all[j]->path + ")");
        }
        if (outputs.frames && all[i] != &*outputs.frames && !all[i]->direct &&
            render::lies_inside(all[i]->target, outputs.frames->target))
            return render::usage_error(std::string(all[i]->option) + " " + all[i]->path +
                                       " lies in the --frames folder");
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file, which would take the place of a closed stdout.
    const bool stdout_open = render::stdout_is_open();
    // Then closed streams are held on /dev/null, so that no library's words land in an output.
    dizirar8::hold_standard_streams();
    render::install_signal_cleanup();
    const auto read = render::read_command_line(argc, argv);
    if (const int* status = std::get_if<int>(&read)) return *status;
    const render::Options& options = std::get<render::Request>(read).options;
    const std::int64_t pass_microseconds = std::get<render::Request>(read).pass_microseconds;
    // Before the outputs take descriptors: the pictures' captions need the fonts.
    if (options.png || options.svg || options.frames) {
        if (const std::string said = load_fonts_quietly(); !said.empty())
            std::fprintf(stderr, "dizirar8-render: the captions may lack their font: %s\n", said.c_str());
    }

    // Everything that can't be written fails here, before the show runs.
    for (const auto* to_stdout : {&options.trace, &options.png, &options.svg}) {
        if (*to_stdout == "-" && !stdout_open) return cannot_write("standard output", "it is closed");
    }
    Outputs outputs;
    if (auto failed = resolve_outputs(options, outputs)) return *failed;
    if (outputs.all().empty())
        return render::usage_error("nothing to write: give --png, --svg, --frames or --trace");
    // Standard output, a pipe or a terminal gets its output straight, at the end.
    std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> opened_directly;
    const auto open_direct = [&](const std::optional<Outputs::One>& output,
                                 std::FILE*& stream) -> std::optional<int> {
        if (!output || !output->direct) return std::nullopt;
        if (output->path == "-") {
            stream = stdout;
            return std::nullopt;
        }
        stream = std::fopen(output->path.c_str(), "wb");
        if (stream == nullptr) return cannot_write(output->path, std::strerror(errno));
        opened_directly.emplace_back(stream, &std::fclose);
        return std::nullopt;
    };
    std::FILE *trace_direct = nullptr, *png_direct = nullptr, *svg_direct = nullptr;
    if (auto failed = open_direct(outputs.trace, trace_direct)) return *failed;
    if (auto failed = open_direct(outputs.png, png_direct)) return *failed;
    if (auto failed = open_direct(outputs.svg, svg_direct)) return *failed;
    const auto open_file = [](const std::optional<Outputs::One>& output,
                              std::unique_ptr<render::OutputFile>& file) -> std::optional<int> {
        if (!output || output->direct) return std::nullopt;
        file = std::make_unique<render::OutputFile>(output->target);
        if (auto why = file->open()) return cannot_write(output->path, *why);
        return std::nullopt;
    };
    std::unique_ptr<render::OutputFile> trace_file, png_file, svg_file;
    if (auto failed = open_file(outputs.trace, trace_file)) return *failed;
    if (auto failed = open_file(outputs.png, png_file)) return *failed;
    if (auto failed = open_file(outputs.svg, svg_file)) return *failed;
    std::unique_ptr<render::FramesFolder> frames;
    if (outputs.frames) {
        frames = std::make_unique<render::FramesFolder>(outputs.frames->target);
        if (auto failed = frames->open()) return cannot_write(*options.frames, *failed);
    }

    VirtualHost host(VirtualHost::Options{.seed = options.seed, .close_after_pauses = options.passes});
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(trace_file ? trace_file->file() : trace_direct);
        host.set_sink(trace.get());
    }
    Driver driver(host, host);
    driver.set_log(trace.get());
    FanOut canvases;
    std::unique_ptr<ImageCanvas> image;
    std::unique_ptr<SvgCanvas> vector;
    // The pictures carry the window's labels, as the screen does.
    const WindowDesign& design = DiziRar8::design();
    try {
        if (options.png || options.frames)
            image = std::make_unique<ImageCanvas>(options.width, options.height, design.labels,
                                                  design.label_font);
        if (options.svg)
            vector =
                std::make_unique<SvgCanvas>(options.width, options.height, design.labels, design.label_font);
    } catch (const std::bad_alloc&) {
        // A 16384 x 16384 picture takes 1 GiB.
        std::fprintf(stderr, "dizirar8-render: not enough memory for a %dx%d picture\n", options.width,
                     options.height);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dizirar8-render: cannot make a picture of %dx%d: %s\n", options.width,
                     options.height, e.what());
        return 1;
    }
    if (image) canvases.add(image.get());
    if (vector) canvases.add(vector.get());
    host.set_canvas(&canvases);

    const std::int64_t frame_total = frames ? render::frame_count(options, pass_microseconds) : 0;
    render::Options one_pass = options;
    one_pass.passes = 1;
    one_pass.at.reset();
    const std::int64_t frames_per_pass = render::frame_count(one_pass, pass_microseconds);
    std::int64_t frames_done = 0;
    std::optional<std::string> frame_error;
    Progress progress(frame_total);
    // Frame k shows what stands once every call made up to k/fps s of show time is drawn.
    const auto take_frames_before = [&](double t) {
        while (!frame_error && frames_done < frame_total &&
               static_cast<double>(frames_done + 1) / options.fps + render::kSlackSeconds < t) {
            frame_error = frames->write(frames_done + 1, *image, !canvases.take_drawn());
            if (!frame_error) frame_error = frames->check_room(frame_total, frames_per_pass);
            if (!frame_error) progress.frame_done(++frames_done);
        }
    };
    if (frames || options.at) {
        host.set_clock_listener([&](double, double to) {
            if (frames) take_frames_before(to);
            return !frame_error && !(options.at && to > *options.at + render::kSlackSeconds);
        });
    }

    driver.run([&] { LEAF_POL::Main(driver, host); });
    // Frames still due when the show ends show its last picture.
    if (frames) take_frames_before(std::numeric_limits<double>::infinity());
    progress.end();
    if (frame_error) return cannot_write(*options.frames, *frame_error);

    if (trace_file) {
        if (auto failed = trace_file->commit()) return cannot_write(*options.trace, *failed);
    } else if (trace && (std::fflush(trace_direct) != 0 || std::ferror(trace_direct) != 0)) {
        return cannot_write(shown_path(*options.trace), std::strerror(errno));
    }
    if (png_direct) {
        if (auto failed = image->write_png(png_direct, *options.png))
            return cannot_write(shown_path(*options.png), render::without_name(*failed, *options.png));
    }
    if (svg_direct) {
        if (auto failed = vector->write_svg(svg_direct, *options.svg))
            return cannot_write(shown_path(*options.svg), render::without_name(*failed, *options.svg));
    }
    if (png_file) {
        if (auto failed = image->write_png(png_file->temp_path()))
            return cannot_write(*options.png, render::without_name(*failed, png_file->temp_path()));
        if (auto failed = png_file->commit()) return cannot_write(*options.png, *failed);
    }
    if (svg_file) {
        if (auto failed = vector->write_svg(svg_file->temp_path()))
            return cannot_write(*options.svg, render::without_name(*failed, svg_file->temp_path()));
        if (auto failed = svg_file->commit()) return cannot_write(*options.svg, *failed);
    }
    if (frames) {
        if (auto failed = frames->commit()) return cannot_write(*options.frames, *failed);
    }
    return 0;
}
