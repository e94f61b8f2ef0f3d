// A wl_shm buffer of its own memory file, and the compositor's word that it let go.
#include "platform/wayland/buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dizirar8 {

std::variant<std::unique_ptr<ShmBuffer>, std::string> ShmBuffer::make(wl_shm* shm, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // The pool's size travels as a 32-bit signed integer.
    if (width <= 0 || height <= 0 ||
        bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return "a picture of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels is too large";
    }
    const int fd = ::memfd_create("dizirar8-picture", MFD_CLOEXEC);
    if (fd < 0) return std::string("cannot make a memory file: ") + std::strerror(errno);
    // Reserved now, so that a full memory shows here rather than as a fault while drawing.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    if (reserved != 0) {
        ::close(fd);
        return "no memory for a picture of " + std::to_string(bytes >> 20) +
               " MB: " + std::strerror(reserved);
    }
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        return std::string("cannot map a picture's memory: ") + std::strerror(error);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    // The compositor has its own descriptor once the request is sent; the buffer keeps
    // the pool alive.
    ::close(fd);
    std::unique_ptr<ShmBuffer> b(new ShmBuffer());
    b->m_buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    b->m_pixels = memory;
    b->m_bytes = bytes;
    b->m_width = width;
    b->m_height = height;
    b->stale = Rect{0, 0, width, height};
    static const wl_buffer_listener listener{.release = &ShmBuffer::released};
    wl_buffer_add_listener(b->m_buffer, &listener, b.get());
    return b;
}

ShmBuffer::~ShmBuffer() {
    // A compositor that still shows it keeps its own mapping.
    if (m_buffer != nullptr) wl_buffer_destroy(m_buffer);
    if (m_pixels != nullptr) ::munmap(m_pixels, m_bytes);
}

void ShmBuffer::released(void* data, wl_buffer*) {
    auto* b = static_cast<ShmBuffer*>(data);
    // A compositor lets go only of what it was given.
    assert(b->m_held);
    b->m_held = false;
}

void ShmBuffer::fill(std::uint32_t color) {
    auto* words = static_cast<std::uint32_t*>(m_pixels);
    std::fill(words, words + m_bytes / 4, color);
}

void ShmBuffer::copy(const ShmBuffer& from, const Rect& wanted) {
    const Rect r = intersection(wanted, Rect{0, 0, m_width, m_height});
    if (r.empty() || from.m_width != m_width || from.m_height != m_height) return;
    const std::size_t row_bytes = static_cast<std::size_t>(r.width) * 4;
    for (int y = r.y; y < r.bottom(); ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + r.x) * 4;
        std::memcpy(static_cast<char*>(m_pixels) + at, static_cast<const char*>(from.m_pixels) + at,
                    row_bytes);
    }
}

ShmBuffer* BufferPool::free_buffer() const {
    if (m_current != nullptr && !m_current->held()) return m_current;
    for (const auto& b : m_buffers) {
        if (!b->held()) return b.get();
    }
    return nullptr;
}

ShmBuffer& BufferPool::add(std::unique_ptr<ShmBuffer> buffer) {
    m_buffers.push_back(std::move(buffer));
    return *m_buffers.back();
}

void BufferPool::changed_in_current(const Rect& changed) {
    for (const auto& b : m_buffers) {
        if (b.get() != m_current) b->stale = bounding_box(b->stale, changed);
    }
}

void BufferPool::drop_unused_since(double before) {
    std::erase_if(m_buffers, [&](const std::unique_ptr<ShmBuffer>& b) {
        return b.get() != m_current && !b->held() && b->attached_at() < before;
    });
}

void BufferPool::drop_spare() {
    std::erase_if(m_buffers,
                  [&](const std::unique_ptr<ShmBuffer>& b) { return b.get() != m_current && !b->held(); });
}

}  // namespace dizirar8
