// One picture's memory on Wayland: a wl_shm buffer over a memory file both sides map,
// and whether the compositor still holds it. The compositor may read a buffer at any
// time from its attachment until it releases it, so nothing is drawn in it meanwhile;
// a surface draws in whichever of its pool the compositor does not hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/layout.h"

struct wl_buffer;
struct wl_shm;

namespace dizirar8 {

class ShmBuffer {
public:
    // `width` x `height` pixels of 32 bits, 0x··RRGGBB in this machine's byte order; the
    // reason in one line when there is no memory for them.
    static std::variant<std::unique_ptr<ShmBuffer>, std::string> make(wl_shm* shm, int width, int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return m_buffer; }
    void* pixels() const { return m_pixels; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }

    // Attached and committed at `now`: the compositor holds it until it says it has let go.
    void attached(double now) {
        m_held = true;
        m_attached_at = now;
    }
    bool held() const { return m_held; }
    // When it was last attached.
    double attached_at() const { return m_attached_at; }

    // Fills the whole picture with one colour.
    void fill(std::uint32_t color);
    // Copies the part `r` of `from`, a buffer of the same size.
    void copy(const ShmBuffer& from, const Rect& r);

    // What of the picture changed since this buffer last had it whole: what must be
    // brought over from the buffer that has it before drawing goes on here.
    Rect stale;

private:
    ShmBuffer() = default;
    static void released(void* data, wl_buffer* buffer);

    wl_buffer* m_buffer = nullptr;
    void* m_pixels = nullptr;
    std::size_t m_bytes = 0;
    int m_width = 0, m_height = 0;
    bool m_held = false;
    double m_attached_at = 0.0;
};

// The buffers of one surface, canvas or background alike: the one drawn in last, and
// others to draw in while the compositor holds it. A buffer more is made only when the
// compositor is late to let go of the one it has, and goes again once it has stood
// unused a while: a compositor that lets go in time gets one buffer.
class BufferPool {
public:
    // The most buffers a surface has: one shown, one the compositor may still read as
    // it shows the next, one to draw in meanwhile.
    static constexpr std::size_t kMost = 3;

    void clear() {
        m_buffers.clear();
        m_current = nullptr;
    }
    // The buffer drawn in last; none before the first.
    ShmBuffer* current() const { return m_current; }
    // The current buffer when the compositor does not hold it, else another it does not
    // hold; none when it holds them all.
    ShmBuffer* free_buffer() const;
    // Whether another buffer may be made.
    bool can_grow() const { return m_buffers.size() < kMost; }
    // Takes `buffer` in, beside the current one.
    ShmBuffer& add(std::unique_ptr<ShmBuffer> buffer);
    // `buffer`, one of the pool's, is the one drawn in from now on.
    void make_current(ShmBuffer& buffer) { m_current = &buffer; }
    // `changed` was drawn in the current buffer only: the others must bring it over.
    void changed_in_current(const Rect& changed);
    // Lets go of the buffers the compositor does not hold, all but the current one.
    void drop_spare();
    // The same for those of them not attached since `before`.
    void drop_unused_since(double before);
    // How many there are.
    std::size_t size() const { return m_buffers.size(); }

private:
    std::vector<std::unique_ptr<ShmBuffer>> m_buffers;
    ShmBuffer* m_current = nullptr;
};

}  // namespace dizirar8
