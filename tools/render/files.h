// Where the render tool's outputs go and how they get there. A file is written with no
// name, beside its final place, and linked there only when complete (where the file
// system cannot do that, under a hidden name, then renamed); the frames go into a
// hidden folder renamed into place at the end. The signal handlers know every hidden
// name, and the next run removes those of a run killed outright, so neither a failure
// nor an interruption leaves anything half-written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dizirar8 {
class ImageCanvas;
}

namespace dizirar8::render {

// On every signal that would end the tool (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT,
// the timers' and the user signals, SIGXCPU, the real-time ones, and a fault such as
// SIGSEGV): removes every temporary file and folder, says so in one line (not for
// SIGPIPE, whose reader went away on purpose) and ends by the same signal, so that a
// shell sees 128 + its number and a loop around the tool stops on Ctrl-C. One already
// ignored when the tool starts stays ignored. SIGXFSZ is ignored: a write past the
// file size limit then fails with its reason, which the tool reports like any other.
void install_signal_cleanup();
// While the progress line shows, a message must start on a line of its own.
void set_progress_showing(bool showing);
// Whether standard output is open; asked before any file is opened, which would take
// the place of a closed one.
bool stdout_is_open();

// The place an output really goes: symbolic links in its last part followed to the
// name they end at, as opening the path would follow them, and its folder made
// absolute with every link in it resolved. Two paths that lead to the same place give
// the same `path`.
struct Target {
    std::string path;
    std::optional<struct stat> existing;  // what is there now
};
// Where an output is written straight, with no temporary file: "-" (standard output,
// `existing` what it is), or a pipe, a socket or a terminal at `path`, which a file
// cannot take the place of. Empty for any other path.
std::optional<Target> direct_target(const std::string& path);
// The target of `path` (a file, or the frames folder); the reason on failure.
std::variant<Target, std::string> resolve_target(const std::string& path, bool folder);
// A writer's reason without the temporary name it put in front.
std::string without_name(const std::string& why, const std::string& temp_path);
// True when `inner` lies inside the folder `outer`, both resolved.
bool lies_inside(const Target& inner, const Target& outer);

// A file written with no name and linked to its target when complete. A file already
// there is replaced only if it could be written in place and the folder lets us
// replace it, and the new one keeps its permissions (and, where allowed, its owner).
class OutputFile {
public:
    explicit OutputFile(Target target) : m_target(std::move(target)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file; the reason on failure.
    std::optional<std::string> open();
    std::FILE* file() const { return m_file; }
    // A name to write the temporary file by (under /proc when it has none of its own).
    const std::string& temp_path() const { return m_temp; }
    // Closes the temporary file and puts it in place of the target.
    std::optional<std::string> commit();

private:
    Target m_target;
    std::string m_temp;
    int m_unnamed = -1;  // the file with no name, while it has none
    int m_slot = -1;
    std::FILE* m_file = nullptr;
};

// The frames, written into a temporary folder beside the target, which is renamed into
// place only when every frame is there: a failed run leaves no frames, and a finished
// one never mixes its frames with older ones. The target must be new or an empty folder
// we may replace. Opening one removes the frames folders of runs killed outright there.
class FramesFolder {
public:
    explicit FramesFolder(Target target) : m_target(std::move(target)) {}
    FramesFolder(const FramesFolder&) = delete;
    FramesFolder& operator=(const FramesFolder&) = delete;
    ~FramesFolder();

    // Checks the target and creates the temporary folder; the reason on failure.
    std::optional<std::string> open();
    // Writes frame `number` (from 1) from the picture as it stands; `unchanged` when
    // nothing has been drawn since the frame before, which is then copied rather than
    // encoded again (the show's long waits and high frame rates make many such frames).
    std::optional<std::string> write(std::int64_t number, const ImageCanvas& canvas, bool unchanged);
    // After each frame: whether `total` frames, `per_pass` to a pass of the show, fit in
    // the space and the files left on the file system, as the frames already written
    // foretell; the reason, with the estimate, if not.
    std::optional<std::string> check_room(std::int64_t total, std::int64_t per_pass) const;
    std::optional<std::string> commit();

private:
    Target m_target;
    std::string m_temp;
    int m_slot = -1;
    std::string m_last;  // the frame before the next
    std::int64_t m_written = 0;
    std::uint64_t m_used = 0;    // bytes of the file system the frames written take
    std::uint64_t m_latest = 0;  // the same of the last one
};

}  // namespace dizirar8::render
