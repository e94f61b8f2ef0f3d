// The display's own side: the log, the controls, frame callbacks at the refresh rate,
// buffer releases (held back on request), outputs taken away, and the pictures.
#include "host.h"

#include <cairo.h>
#include <sys/mman.h>
#include <time.h>
#include <wayland-server.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <sstream>

namespace host {

namespace {

// A refresh of 60 Hz: frame callbacks are done at most this often.
constexpr int kRefreshMs = 16;
// How long a removed output's global stays for clients that bind it meanwhile.
constexpr int kRemovedGlobalMs = 2000;

// The 32 bits wrap after about 49.7 days of milliseconds, so only differences between two such
// times mean anything to a client.
std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(std::llround(now_seconds() * 1000));
}

}  // namespace

// The monotonic clock does not jump when the wall clock is set, so due times and log intervals
// computed from it stay valid.
double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Rounds up, since wl_output carries whole scales only: 1.5 gives 2, and a scale below 1 still
// gives 1.
int Output::whole_scale() const {
    return std::max(1, int(std::ceil(scale)));
}

// Rounds to the nearest pixel: a mode 1366 wide at scale 1.5 is 910.67, handed out as 911.
int Output::logical_width() const {
    return int(std::lround(width / scale));
}

int Output::logical_height() const {
    return int(std::lround(height / scale));
}

Mapping::~Mapping() {
    if (data != nullptr) munmap(data, size);
}

void Host::log(const char* format, ...) {
    // Set by the first call, so the times count from the first line logged.
    static const double start = now_seconds();
    std::fprintf(log_file, "%.1f ", (now_seconds() - start) * 1000);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_file, format, args);
    va_end(args);
    std::fputc('\n', log_file);
    std::fflush(log_file);
}

void Host::post_error(wl_resource* resource, std::uint32_t code, const std::string& message) {
    log("error %s@%u %u %s", wl_resource_get_class(resource), wl_resource_get_id(resource), code,
        message.c_str());
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    wl_resource_post_error(resource, code, "%s", message.c_str());
}

Output* Host::output_of(wl_resource* output_resource) const {
    if (output_resource == nullptr) return nullptr;
    return static_cast<Output*>(wl_resource_get_user_data(output_resource));
}

// --- Frame callbacks --------------------------------------------------------------

void Host::frames_committed() {
    // One timer serves all surfaces. A commit while it is armed joins the coming tick; arming it
    // again would push the tick back, and a client committing faster than every 16 ms would never
    // get one.
    if (withhold_frames || frame_timer_armed) return;
    wl_event_source_timer_update(frame_timer, kRefreshMs);
    frame_timer_armed = true;
}

void Host::send_frames() {
    frame_timer_armed = false;
    // A tick armed before the withholding began still lands here. The callbacks stay in their
    // surfaces' lists until frames are sent again.
    if (withhold_frames) return;
    const std::uint32_t time = now_ms();
    for (Surface* surface : surfaces) {
        if (surface->frames.empty()) continue;
        // Taken out first: the callbacks' destructors take themselves off the list.
        const std::vector<wl_resource*> done = std::move(surface->frames);
        surface->frames.clear();
        for (wl_resource* callback : done) {
            // Cleared before the destroy below, so that the destructor finds no surface to take
            // the callback off.
            wl_resource_set_user_data(callback, nullptr);
            wl_callback_send_done(callback, time);
            wl_resource_destroy(callback);
        }
        log("frame-done s%d %zu", surface->id, done.size());
    }
}

// --- Releases ---------------------------------------------------------------------

void Host::release(std::shared_ptr<Buffer> buffer) {
    // The held flag makes a repeated call harmless: once a release is sent it is false, and the
    // client is not told twice.
    if (buffer == nullptr || !buffer->held) return;
    if (!hold_releases_ms) {
        buffer->held = false;
        // A buffer whose client destroyed it has no resource to send the event on, but it still
        // stops being held.
        if (buffer->resource != nullptr) {
            wl_buffer_send_release(buffer->resource);
            log("release b%d", buffer->id);
        }
        return;
    }
    // Zero marks an entry without a time, which only a release of all lets go. Otherwise a hold of
    // 250 ms asked for at 12.0 s is due at 12.25 s. The buffer stays held while it waits in the
    // queue.
    const double due = *hold_releases_ms < 0 ? 0 : now_seconds() + *hold_releases_ms / 1000.0;
    held_releases.push_back(HeldRelease{std::move(buffer), due});
    arm_release_timer();
}

void Host::send_due_releases(bool all) {
    const double now = now_seconds();
    std::vector<HeldRelease> keep;
    for (HeldRelease& h : held_releases) {
        const bool due = all || (h.due > 0 && h.due <= now);
        // Attached and committed again meanwhile: it is shown, and stays held.
        if (!due || !h.buffer->held) {
            // An entry not yet due stays queued. A due one whose buffer is no longer held was
            // released through another entry for the same buffer, and is dropped.
            if (!due) keep.push_back(std::move(h));
            continue;
        }
        // A buffer that some surface shows must not go back to the client. Its entry is dropped
        // with the buffer still held, so a later call of release has to queue or send it again.
        if (std::any_of(surfaces.begin(), surfaces.end(),
                        [&](Surface* s) { return s->buffer == h.buffer; })) {
            continue;
        }
        h.buffer->held = false;
        if (h.buffer->resource != nullptr) {
            wl_buffer_send_release(h.buffer->resource);
            log("release b%d", h.buffer->id);
        }
    }
    held_releases = std::move(keep);
    // The timer fires once per arming, so it is set again for the earliest entry left, or disarmed
    // when no timed one remains.
    arm_release_timer();
}

void Host::arm_release_timer() {
    // Zero means no timed entry found; those waiting to be told are skipped. The delay is rounded
    // up so the timer does not fire before the entry is due: 10.4 ms left gives 11. An entry
    // already overdue gets 1 ms, as zero would disarm the timer instead of firing it.
    double first = 0;
    for (const HeldRelease& h : held_releases) {
        if (h.due > 0 && (first == 0 || h.due < first)) first = h.due;
    }
    // Zero disarms the timer.
    const int ms = first == 0 ? 0 : std::max(1, int(std::ceil((first - now_seconds()) * 1000)));
    wl_event_source_timer_update(release_timer, ms);
}

// --- Outputs ----------------------------------------------------------------------

void Host::remove_output(int index) {
    for (const auto& output : outputs) {
        // A removed output stays in the list, so its index is passed over here and its global is
        // not removed a second time.
        if (output->index != index || output->removed) continue;
        // Closed first, while the layers that named no output still count as on it.
        layer_output_removed(*this, *output);
        output->removed = true;
        // Clients see the global go; it is destroyed a while later, once none can still
        // be binding it.
        wl_global_remove(output->global);
        // The timer keeps a bare pointer to the output, so the output must outlive it: entries
        // must not be erased from the list while the timer is pending.
        output->forget = wl_event_loop_add_timer(
            loop,
            [](void* data) {
                auto* o = static_cast<Output*>(data);
                wl_global_destroy(o->global);
                o->global = nullptr;
                return 0;
            },
            output.get());
        wl_event_source_timer_update(output->forget, kRemovedGlobalMs);
        log("output-removed o%d", index);
        return;
    }
}

// --- Pictures ---------------------------------------------------------------------

void Host::dump(const std::string& dir) {
    for (Surface* surface : surfaces) {
        if (surface->picture.empty()) continue;
        const int width = surface->picture_width, height = surface->picture_height;
        // Cairo draws on the picture's own memory without copying it, with rows packed at four
        // bytes a pixel. RGB24 ignores the top byte, so alpha does not reach the PNG.
        cairo_surface_t* image =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(surface->picture.data()),
                                                CAIRO_FORMAT_RGB24, width, height, width * 4);
        const std::string path = dir + "/s" + std::to_string(surface->id) + ".png";
        const cairo_status_t status = cairo_surface_write_to_png(image, path.c_str());
        cairo_surface_destroy(image);
        if (status != CAIRO_STATUS_SUCCESS) {
            log("dump-failed s%d %s %s", surface->id, path.c_str(), cairo_status_to_string(status));
        } else {
            log("dumped s%d %dx%d %s", surface->id, width, height, path.c_str());
        }
    }
}

void Host::check() {
    // The shown buffer is the client's until released, so its memory is what it
    // committed: the damaged parts alone must have brought the picture to it.
    for (Surface* surface : surfaces) {
        const Buffer* b = surface->buffer.get();
        if (b == nullptr || surface->picture.empty()) continue;
        // Given back already (buffers copied): the client may be drawing in it.
        if (!b->held) {
            log("check s%d released", surface->id);
            continue;
        }
        long differ = 0;
        const bool read = read_client_memory(*b->memory, [&] {
            // Both sides are walked with the buffer's size, which relies on the picture having the
            // same width and height.
            for (int y = 0; y < b->height; ++y) {
                const std::uint32_t* row = b->row(y);
                const std::uint32_t* seen = surface->picture.data() + std::size_t(y) * b->width;
                // The top byte is masked out as in the dump: 0xff102030 and 0x00102030 count as
                // the same pixel.
                for (int x = 0; x < b->width; ++x) differ += ((row[x] ^ seen[x]) & 0xffffffu) != 0;
            }
        });
        // Pages past the end of a shrunken file read as zeros, so the count would say nothing
        // about the damage.
        if (!read) {
            log("check s%d unreadable", surface->id);
            continue;
        }
        if (differ == 0) {
            log("check s%d same", surface->id);
        } else {
            log("check s%d differs %ld", surface->id, differ);
        }
    }
}

// --- Controls ---------------------------------------------------------------------

void Host::control(const std::string& line) {
    // Split at white space: words after the second are ignored, so a dump directory cannot contain
    // a space.
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    if (command.empty()) return;
    if (command == "withhold-frames") {
        withhold_frames = true;
    } else if (command == "send-frames") {
        // Cleared first, as send_frames returns early while it is set. The waiting callbacks are
        // then done at once, without waiting for a tick.
        withhold_frames = false;
        send_frames();
    } else if (command == "hold-releases") {
        if (argument == "until-told") {
            hold_releases_ms = -1;
        } else if (argument == "0") {
            // From here on releases go out directly, and those already queued are sent too,
            // whatever their due time.
            hold_releases_ms.reset();
            send_due_releases(true);
        } else {
            // Text that is not a number reads as 0 and becomes 1 ms. Entries already queued keep
            // the due time they were given.
            hold_releases_ms = std::max(1, std::atoi(argument.c_str()));
        }
    } else if (command == "release") {
        // Empties the queue only; the holding mode stays, so buffers replaced later are held back
        // again.
        send_due_releases(true);
    } else if (command == "copy-buffers") {
        copy_buffers = true;
    } else if (command == "keep-buffers") {
        copy_buffers = false;
    } else if (command == "remove-output" && argument.size() > 1 && argument[0] == 'o') {
        remove_output(std::atoi(argument.c_str() + 1));
    } else if (command == "close" && argument.size() > 1 && argument[0] == 's') {
        if (!close_toplevel(*this, std::atoi(argument.c_str() + 1))) {
            log("control-failed %s: no toplevel", line.c_str());
            return;
        }
    } else if (command == "key" && argument.size() > 1 && argument[0] == 's') {
        if (!press_key(*this, std::atoi(argument.c_str() + 1))) {
            log("control-failed %s: no such surface or no keyboard of its client", line.c_str());
            return;
        }
    } else if (command == "idle") {
        idle_now(*this);
    } else if (command == "input") {
        idle_input(*this);
    } else if (command == "dump" && !argument.empty()) {
        dump(argument);
    } else if (command == "check") {
        check();
    } else if (command == "quit") {
        // Only asks the event loop to stop, so the flush and the log line below still happen.
        wl_display_terminate(display);
    } else {
        log("control-unknown %s", line.c_str());
        return;
    }
    // Events are buffered per client; flushing hands them to the sockets before the log line tells
    // the test to go on.
    wl_display_flush_clients(display);
    // After the control has taken effect: a test that waits for this line can count on it.
    log("control %s", line.c_str());
}

}  // namespace host
