// The window's picture memory: a shared segment where the server can map it, else
// plain memory sent in requests.
#include "platform/x11/picture.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dizirar8 {

namespace {

// A put from the segment of at most this many bytes asks for no completion: the
// server has read it long before the next drawing, a wait later, and an event to send
// back and read at each of the show's many small pushes costs both sides a wake-up.
// Were the server slow, the worst would be a part of the next strokes shown a push
// early. Larger puts (a new background, an exposure) are waited for.
constexpr std::size_t kSmallPutBytes = 64 * 1024;

// Asks for the request's error; true when there was none.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

}  // namespace

std::optional<std::string> X11Picture::allocate(xcb_window_t window, std::uint8_t depth,
                                                const PixelFormat& format, int width, int height) {
    release();
    if (format.native()) {
        m_converter.reset();
    } else if (!m_converter || m_converter->format() != format) {
        m_converter = std::make_unique<PixelConverter>(format);
    }
    xcb_connection_t* c = m_x.get();
    if (m_gc == 0 || m_window != window) {
        if (m_gc != 0) xcb_free_gc(c, m_gc);
        m_gc = xcb_generate_id(c);
        // No graphics exposures: a put never needs one answered.
        const std::uint32_t values[] = {0};
        xcb_create_gc(c, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, values);
    }
    m_window = window;
    m_depth = depth;
    m_width = width;
    m_height = height;
    m_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;

    // The server cannot read pixels it would have to convert: they are sent.
    if (m_converter) return allocate_plain();
    if (m_x.shm() && m_x.shm_fd()) {
        const int fd = ::memfd_create("dizirar8-picture", MFD_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(m_bytes)) == 0) {
            void* memory = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory != MAP_FAILED) {
                m_segment = xcb_generate_id(c);
                // The library sends the descriptor and closes it.
                if (succeeded(c, xcb_shm_attach_fd_checked(c, m_segment, fd, 0))) {
                    m_pixels = memory;
                    return std::nullopt;
                }
                ::munmap(memory, m_bytes);
                m_segment = 0;
                return allocate_plain();
            }
        }
        if (fd >= 0) ::close(fd);
    } else if (m_x.shm()) {
        const int id = ::shmget(IPC_PRIVATE, m_bytes, IPC_CREAT | 0600);
        if (id >= 0) {
            void* memory = ::shmat(id, nullptr, 0);
            if (memory != reinterpret_cast<void*>(-1)) {
                m_segment = xcb_generate_id(c);
                const bool attached =
                    succeeded(c, xcb_shm_attach_checked(c, m_segment, static_cast<std::uint32_t>(id), 0));
                // Marked for removal at once: it goes when both sides let go, however we end.
                ::shmctl(id, IPC_RMID, nullptr);
                if (attached) {
                    m_pixels = memory;
                    return std::nullopt;
                }
                ::shmdt(memory);
                m_segment = 0;
            } else {
                ::shmctl(id, IPC_RMID, nullptr);
            }
        }
    }
    return allocate_plain();
}

std::optional<std::string> X11Picture::allocate_plain() {
    try {
        m_plain.assign(m_bytes / 4, 0);
    } catch (const std::bad_alloc&) {
        m_width = m_height = 0;
        return "no memory for a picture of " + std::to_string(m_bytes >> 20) + " MB";
    }
    m_pixels = m_plain.data();
    return std::nullopt;
}

void X11Picture::release() {
    xcb_connection_t* c = m_x.get();
    if (m_segment != 0) {
        if (!m_x.broken()) xcb_shm_detach(c, m_segment);
        if (m_x.shm_fd()) {
            ::munmap(m_pixels, m_bytes);
        } else {
            ::shmdt(m_pixels);
        }
        m_segment = 0;
    }
    m_plain = {};
    m_rows = {};
    m_converted = {};
    m_pixels = nullptr;
    m_busy = false;
    m_width = m_height = 0;
}

void X11Picture::put(const Rect& r) {
    put(std::span<const Rect>(&r, 1));
}

void X11Picture::put(std::span<const Rect> areas) {
    const auto large = [this](const Rect& wanted) {
        const Rect r = intersection(wanted, Rect{0, 0, m_width, m_height});
        return !r.empty() &&
               static_cast<std::size_t>(r.width) * 4 * static_cast<std::size_t>(r.height) > kSmallPutBytes;
    };
    std::size_t last_large = areas.size();
    for (std::size_t i = 0; i < areas.size(); ++i)
        if (large(areas[i])) last_large = i;
    bool told = false;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        put(areas[i], i == last_large);
        told = told || i == last_large;
    }
    if (m_segment != 0 && !areas.empty()) m_busy = told;
}

void X11Picture::put(const Rect& wanted, bool last_large) {
    const Rect r = intersection(wanted, Rect{0, 0, m_width, m_height});
    if (r.empty() || m_pixels == nullptr) return;
    xcb_connection_t* c = m_x.get();
    const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    const auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
    const std::size_t row_bytes = static_cast<std::size_t>(r.width) * 4;
    if (m_segment != 0) {
        // The server reads the rectangle from the segment, and says when it is done
        // if asked.
        xcb_shm_put_image(c, m_window, m_gc, u16(m_width), u16(m_height), u16(r.x), u16(r.y), u16(r.width),
                          u16(r.height), i16(r.x), i16(r.y), m_depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          last_large ? 1 : 0, m_segment, 0);
        return;
    }
    // As many whole rows as one request can carry.
    const std::size_t most = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 32;
    const auto* source = static_cast<const std::uint32_t*>(m_pixels);
    if (m_converter) {
        put_converted(r, most);
        return;
    }
    const int rows_per_request = std::max(1, static_cast<int>(most / row_bytes));
    for (int y = r.y; y < r.bottom(); y += rows_per_request) {
        const int rows = std::min(rows_per_request, r.bottom() - y);
        m_rows.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(rows));
        for (int k = 0; k < rows; ++k) {
            std::memcpy(&m_rows[static_cast<std::size_t>(k) * static_cast<std::size_t>(r.width)],
                        source + static_cast<std::size_t>(y + k) * static_cast<std::size_t>(m_width) + r.x,
                        row_bytes);
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, u16(r.width), u16(rows), i16(r.x), i16(y),
                      0, m_depth, static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(rows)),
                      reinterpret_cast<const std::uint8_t*>(m_rows.data()));
    }
}

void X11Picture::put_converted(const Rect& r, std::size_t most) {
    xcb_connection_t* c = m_x.get();
    const auto* source = static_cast<const std::uint32_t*>(m_pixels);
    const auto width = static_cast<std::size_t>(r.width);
    // Each row padded to whole 32-bit words.
    const std::size_t row_bytes =
        (width * static_cast<std::size_t>(m_converter->format().bytes_per_pixel) + 3) & ~std::size_t{3};
    const int rows_per_request = std::max(1, static_cast<int>(most / row_bytes));
    for (int y = r.y; y < r.bottom(); y += rows_per_request) {
        const int rows = std::min(rows_per_request, r.bottom() - y);
        m_converted.resize(row_bytes * static_cast<std::size_t>(rows));
        for (int k = 0; k < rows; ++k) {
            const std::uint32_t* row =
                source + static_cast<std::size_t>(y + k) * static_cast<std::size_t>(m_width) + r.x;
            m_converter->convert(std::span<const std::uint32_t>(row, width),
                                 m_converted.data() + static_cast<std::size_t>(k) * row_bytes);
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(y), 0, m_depth,
                      static_cast<std::uint32_t>(m_converted.size()), m_converted.data());
    }
}

void X11Picture::completion_seen(const xcb_generic_event_t* event) {
    const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
    if (done->shmseg == m_segment) m_busy = false;
}

}  // namespace dizirar8
