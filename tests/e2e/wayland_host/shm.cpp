// wl_shm: pools of the client's memory, mapped here so that the display can read what
// was committed, and the buffers in them (32-bit ARGB and XRGB only).
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-server.h>

#include <memory>
#include <string>

#include "host.h"

namespace host {

namespace {

// The mapping being read, for the SIGBUS handler.
Mapping* g_reading = nullptr;
// The handler can run in the middle of a read, so the flag has a type that a signal handler may
// write; read_client_memory clears it before the read and looks at it afterwards.
volatile sig_atomic_t g_faulted = 0;
struct sigaction g_previous {};

// Returning from here runs the faulting instruction again, so the handler must either make the
// address readable or give the signal back to the earlier action; otherwise the same fault would
// repeat without end. The range is half open: for a mapping of 4096 bytes, start + 4095 is handled
// here and start + 4096 is not.
void on_sigbus(int, siginfo_t* info, void*) {
    Mapping* m = g_reading;
    const char* at = static_cast<const char*>(info->si_addr);
    const char* start = m != nullptr ? static_cast<const char*>(m->data) : nullptr;
    if (m == nullptr || at < start || at >= start + m->size) {
        // Not the client's memory: the fault repeats with the default action.
        sigaction(SIGBUS, &g_previous, nullptr);
        return;
    }
    // Zeros over the whole mapping, in place; the read then goes on.
    mmap(m->data, m->size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    // Tells read_client_memory that some of what it read may be zeros put in here rather than the
    // client's bytes.
    g_faulted = 1;
}

// Owned by the wl_shm_pool resource and deleted in pool_destroyed. It keeps the descriptor open
// because a resize maps the same file again; the mapping itself is shared with the buffers and can
// outlive the pool.
struct Pool {
    Host* host = nullptr;
    int fd = -1;
    std::shared_ptr<Mapping> memory;
    ~Pool() {
        if (fd >= 0) close(fd);
    }
};

// Maps `size` bytes of `fd`; none when the file is smaller (reading past its end would
// end the display) or cannot be mapped.
std::shared_ptr<Mapping> map(int fd, std::int32_t size) {
    struct stat file {};
    // The sign is tested first, since a negative size would turn into a huge std::size_t below.
    // The file can still shrink after this test, and on_sigbus covers that case.
    if (size <= 0 || fstat(fd, &file) != 0 || file.st_size < size) return nullptr;
    void* data = mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    auto m = std::make_shared<Mapping>();
    m->data = data;
    m->size = std::size_t(size);
    return m;
}

void destroy_request(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct wl_buffer_interface kBuffer = {.destroy = destroy_request};

// The resource owns one heap-allocated shared_ptr, not the Buffer itself. Whoever else shares the
// Buffer keeps it and its memory, and sees from the null resource that the client's wl_buffer is
// gone.
void buffer_destroyed(wl_resource* resource) {
    auto* holder = static_cast<std::shared_ptr<Buffer>*>(wl_resource_get_user_data(resource));
    (*holder)->resource = nullptr;
    delete holder;
}

void create_buffer(wl_client* client, wl_resource* resource, std::uint32_t id, std::int32_t offset,
                   std::int32_t width, std::int32_t height, std::int32_t stride, std::uint32_t format) {
    Pool& pool = *static_cast<Pool*>(wl_resource_get_user_data(resource));
    Host& h = *pool.host;
    if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888) {
        h.post_error(resource, WL_SHM_ERROR_INVALID_FORMAT, "format " + std::to_string(format));
        return;
    }
    // The last row needs only its pixels, not a full stride: 10x3 with stride 48 at offset 100
    // ends at 100 + 48 * 2 + 10 * 4 = 236, so a pool of 236 bytes is enough. The sum is made in 64
    // bits, as stride times height can exceed 32.
    const long long end = (long long)offset + (long long)stride * (height - 1) + (long long)width * 4;
    if (width <= 0 || height <= 0 || offset < 0 || stride < width * 4 || end > (long long)pool.memory->size) {
        h.post_error(resource, WL_SHM_ERROR_INVALID_STRIDE,
                     "buffer " + std::to_string(width) + "x" + std::to_string(height) + " stride " +
                         std::to_string(stride) + " at " + std::to_string(offset) + " in a pool of " +
                         std::to_string(pool.memory->size) + " bytes");
        return;
    }
    wl_resource* r = create_resource(client, &wl_buffer_interface, 1, id);
    if (r == nullptr) return;
    auto buffer = std::make_shared<Buffer>();
    buffer->id = h.next_buffer++;
    buffer->resource = r;
    // Shares the pool's present mapping, so the buffer stays readable after the pool is destroyed
    // or has moved on to a larger mapping.
    buffer->memory = pool.memory;
    buffer->offset = std::size_t(offset);
    buffer->width = width;
    buffer->height = height;
    buffer->stride = stride;
    wl_resource_set_implementation(r, &kBuffer, new std::shared_ptr<Buffer>(buffer), buffer_destroyed);
    h.log("buffer b%d %dx%d", buffer->id, width, height);
}

const struct wl_shm_pool_interface kPool = {
    .create_buffer = create_buffer,
    .destroy = destroy_request,
    .resize =
        [](wl_client*, wl_resource* resource, std::int32_t size) {
            Pool& pool = *static_cast<Pool*>(wl_resource_get_user_data(resource));
            // An equal size passes and simply maps the file again. A refused or failed resize
            // leaves pool.memory as it was.
            if (size < std::int32_t(pool.memory->size)) {
                pool.host->post_error(resource, WL_SHM_ERROR_INVALID_STRIDE, "a pool cannot shrink");
                return;
            }
            // Buffers made so far keep the mapping they were made in.
            auto grown = map(pool.fd, size);
            if (grown == nullptr) {
                pool.host->post_error(resource, WL_SHM_ERROR_INVALID_FD,
                                      "cannot map " + std::to_string(size) + " bytes of the pool");
                return;
            }
            pool.memory = std::move(grown);
        },
};

void pool_destroyed(wl_resource* resource) {
    delete static_cast<Pool*>(wl_resource_get_user_data(resource));
}

const struct wl_shm_interface kShm = {
    .create_pool =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, std::int32_t fd, std::int32_t size) {
            Host& h = *static_cast<Host*>(wl_resource_get_user_data(resource));
            auto pool = std::make_unique<Pool>();
            pool->host = &h;
            // From here the Pool owns the descriptor, so both early returns below close it through
            // the unique_ptr.
            pool->fd = fd;
            pool->memory = map(fd, size);
            if (pool->memory == nullptr) {
                h.post_error(resource, WL_SHM_ERROR_INVALID_FD,
                             "cannot map a pool of " + std::to_string(size) + " bytes");
                return;
            }
            wl_resource* r = create_resource(client, &wl_shm_pool_interface, 1, id);
            if (r == nullptr) return;
            // Ownership passes to the resource only now that it exists; pool_destroyed deletes the
            // Pool from then on.
            wl_resource_set_implementation(r, &kPool, pool.release(), pool_destroyed);
        },
};

void bind_shm(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = bind_global(client, *static_cast<Host*>(data), version, id, &wl_shm_interface, &kShm);
    if (r == nullptr) return;
    wl_shm_send_format(r, WL_SHM_FORMAT_ARGB8888);
    wl_shm_send_format(r, WL_SHM_FORMAT_XRGB8888);
}

}  // namespace

bool read_client_memory(Mapping& memory, const std::function<void()>& read) {
    // The handler is installed once, on the first call, and stays for the life of the process.
    // SA_SIGINFO supplies the faulting address that on_sigbus compares with the mapping.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &g_previous) == 0;
    }();
    (void)installed;
    // There is one slot for the mapping being read, so calls must not nest: an inner call would
    // leave the rest of the outer read without its handler. False is returned when a fault was
    // covered with zeros during this read.
    g_reading = &memory;
    g_faulted = 0;
    read();
    g_reading = nullptr;
    return g_faulted == 0;
}

// Returns a further share in the Buffer, which the caller can keep after the client destroys the
// wl_buffer. The resource must be one made by create_buffer, because its user data is cast
// unchecked.
std::shared_ptr<Buffer> buffer_from(wl_resource* buffer_resource) {
    return *static_cast<std::shared_ptr<Buffer>*>(wl_resource_get_user_data(buffer_resource));
}

void offer_shm(Host& host) {
    wl_global_create(host.display, &wl_shm_interface, 1, &host, bind_shm);
}

}  // namespace host
