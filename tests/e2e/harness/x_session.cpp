// A private X server and our connection to it (see x_session.h).
#include "harness/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

// Windows come and go while the tests look at the tree; a vanished window is an
// answer ("not there"), not a reason to abort the test process.
int ignore_x_errors(Display*, XErrorEvent*) {
    // Xlib ignores the value returned here. After an error the failed call itself comes back with
    // zero or null, which is what the queries below test for.
    return 0;
}

// Collects the digits up to the newline, so that "12" and a newline give ":12", a name
// XOpenDisplay takes. If the time runs out or the pipe ends first, it throws with the server's log
// in the message.
std::string read_display_number(int fd, const std::string& log_path) {
    std::string number;
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // The short wait brings the loop back to its deadline even when nothing is written; a
        // timeout and a failed poll are both just tried again.
        if (poll(&ready, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;  // Xvfb ended before it had a display
        if (c == '\n') return ":" + number;
        number.push_back(c);
    }
    throw std::runtime_error("Xvfb gave no display number; its log:\n" + read_file(log_path));
}

}  // namespace

// m_display_name is declared before m_process, so it is already constructed when start() fills it
// in through the reference. Swapping the two members would have start() write to a string that
// does not exist yet.
XvfbServer::XvfbServer(const Environment& env, const std::string& log_path, int width, int height,
                       const std::vector<std::string>& extra)
    : m_process(start(env, log_path, width, height, extra, m_display_name)) {}

Process XvfbServer::start(const Environment& env, const std::string& log_path, int width, int height,
                          const std::vector<std::string>& extra, std::string& display_name) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs started meanwhile. A stray copy of the write
    // end would hold the pipe open after Xvfb has ended.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    try {
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-screen", "0", screen};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // With -noreset the server keeps its state when its last client disconnects, instead of
        // starting afresh between connections.
        argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
        Process server(argv, env, Redirect{"", log_path, fds[1]});
        // Our copy of the write end must go before the read: only when no writer is left does
        // read() return 0, which tells at once that Xvfb ended early. Otherwise that would take
        // the full 20 seconds.
        close(fds[1]);
        display_name = read_display_number(fds[0], log_path);
        close(fds[0]);
        return server;
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
}

// Prints in the manner of X geometry strings, such as "640x480+10+20 viewable".
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y
               << (g.viewable ? " viewable" : " not viewable");
}

std::ostream& operator<<(std::ostream& out, const CursorImage& c) {
    return out << c.width << "x" << c.height << " cursor with " << c.opaque_pixels << " opaque pixels";
}

XConnection::XConnection(const std::string& display_name) {
    // The handler belongs to the whole process, not to one connection, so it covers each Display
    // the test opens. Xlib's default handler would exit on the first BadWindow.
    XSetErrorHandler(ignore_x_errors);
    // The server has given its number but may still be setting up its socket.
    const auto deadline = Clock::now() + milliseconds(10000);
    while ((m_display = XOpenDisplay(display_name.c_str())) == nullptr) {
        if (Clock::now() >= deadline) throw std::runtime_error("cannot open display " + display_name);
        sleep_for(milliseconds(20));
    }
    int event_base = 0, error_base = 0;
    // Besides checking for the extension, this prepares the connection for the XFixes request in
    // cursor().
    if (!XFixesQueryExtension(m_display, &event_base, &error_base)) {
        throw std::runtime_error("the X server has no XFIXES extension");
    }
}

XConnection::~XConnection() {
    // Closing the connection also makes the server destroy the windows created through it.
    if (m_display != nullptr) XCloseDisplay(m_display);
}

Window XConnection::root() const {
    return DefaultRootWindow(m_display);
}
int XConnection::screen_width() const {
    return DisplayWidth(m_display, DefaultScreen(m_display));
}
int XConnection::screen_height() const {
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

// Walks the tree from the root with a stack instead of recursion. The last child is looked at
// first, and XQueryTree lists children from bottom to top, so among siblings the topmost comes
// first in the result. A window that vanishes during the walk fails its queries and adds nothing.
std::vector<Window> XConnection::windows_named(const std::string& name) {
    std::vector<Window> found;
    std::vector<Window> pending{root()};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        char* window_name = nullptr;
        if (XFetchName(m_display, window, &window_name) && window_name != nullptr) {
            if (name == window_name) found.push_back(window);
            XFree(window_name);
        }
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root_return, &parent, &children, &count)) {
            // A window without children gives a null pointer and a count of 0, which is an empty
            // range.
            pending.insert(pending.end(), children, children + count);
            if (children != nullptr) XFree(children);
        }
    }
    return found;
}

// Looks at least once, even with a timeout of zero. A window may vanish between being found by
// name and being measured, hence the test of the optional.
std::optional<Window> XConnection::wait_for_viewable(const std::string& name, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
        for (const Window window : windows_named(name)) {
            const auto g = geometry(window);
            if (g && g->viewable) return window;
        }
        sleep_for(milliseconds(20));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Windows count whether mapped or not, so hiding a window is not enough: it must be destroyed or
// renamed.
bool XConnection::wait_until_gone(const std::string& name, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!windows_named(name).empty()) {
        if (Clock::now() >= deadline) return false;
        sleep_for(milliseconds(20));
    }
    return true;
}

void XConnection::cover_for(int x, int y, int w, int h, unsigned long pixel, milliseconds held) {
    const Window cover = XCreateSimpleWindow(m_display, root(), x, y, unsigned(w), unsigned(h), 0, 0, pixel);
    XMapRaised(m_display, cover);
    // XSync waits until the server has handled the requests, so the hold starts after the map
    // request is processed, and on return the cover has been destroyed.
    XSync(m_display, False);
    sleep_for(held);
    XDestroyWindow(m_display, cover);
    XSync(m_display, False);
}

std::optional<Geometry> XConnection::geometry(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return std::nullopt;
    Geometry g;
    Window child = 0;
    // The attributes give x and y relative to the parent, which under a window manager is a frame;
    // translating the window's own (0, 0) gives its place on the root.
    if (!XTranslateCoordinates(m_display, window, root(), 0, 0, &g.x, &g.y, &child)) return std::nullopt;
    g.width = attributes.width;
    g.height = attributes.height;
    // IsViewable means that the window and all its ancestors are mapped; a mapped window in an
    // unmapped parent does not count.
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

// Climbs parent by parent until the next one up is the root. The root has no parent and returns
// itself; if a query fails, the last window reached is returned.
Window XConnection::top_level(Window window) {
    for (;;) {
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root_return, &parent, &children, &count)) return window;
        if (children != nullptr) XFree(children);
        if (parent == root_return || parent == 0) return window;
        window = parent;
    }
}

bool XConnection::has_property(Window window, const char* name) {
    int count = 0;
    Atom* atoms = XListProperties(m_display, window, &count);
    const Atom wanted = XInternAtom(m_display, name, False);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    if (atoms != nullptr) XFree(atoms);
    return found;
}

// The length of 64 is in 32-bit units, so at most the first 64 values are returned. A property of
// another type or format gives an empty list, as a missing one does.
std::vector<long> XConnection::cardinal_property(Window window, const char* name) {
    const Atom atom = XInternAtom(m_display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(m_display, window, atom, 0, 64, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr) {
        // The format needs its own test: a CARDINAL property may also hold 8-bit or 16-bit items,
        // which Xlib does not hand over as longs.
        if (type == XA_CARDINAL && format == 32) {
            const auto* longs = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

Picture XConnection::screenshot() {
    // The root's size now: Xlib's screen size is the one at connection time.
    int width = screen_width(), height = screen_height();
    if (const auto now = geometry(root())) width = now->width, height = now->height;
    XImage* image = XGetImage(m_display, root(), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage of the root window failed");
    Picture picture(width, height);
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                        image->byte_order == LSBFirst;
    // Another layout (15, 16 or 30 bits): each channel scaled from its mask to 8 bits.
    const auto channel = [](unsigned long value, unsigned long mask) {
        // An empty mask has no lowest bit to find: the loop below would not end, and the division
        // would be by zero.
        if (mask == 0) return std::uint8_t{0};
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        // Half of top is added to round to nearest. With the mask 0xf800, shift is 11 and top 31,
        // so a field of 16 becomes (16 * 255 + 15) / 31 = 132, and 31 becomes 255.
        return std::uint8_t((((value & mask) >> shift) * 255 + top / 2) / top);
    };
    for (int y = 0; y < height; ++y) {
        // Rows are bytes_per_line apart, which may include padding beyond the visible pixels.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line);
        for (int x = 0; x < width; ++x) {
            if (direct) {
                const std::uint32_t value = row[x];
                picture.set(x, y,
                            Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)});
                continue;
            }
            const unsigned long value = XGetPixel(image, x, y);
            picture.set(x, y,
                        Rgb{channel(value, image->red_mask), channel(value, image->green_mask),
                            channel(value, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return picture;
}

// Any alpha above 0 counts as opaque, so a faint cursor is still visible. Without an image the
// result stays 0x0 and not visible.
CursorImage XConnection::cursor() {
    CursorImage result;
    XFixesCursorImage* image = XFixesGetCursorImage(m_display);
    if (image == nullptr) return result;
    result.width = image->width;
    result.height = image->height;
    // Pixels are ARGB in the low 32 bits of each long; alpha 0 shows nothing.
    for (int i = 0; i < image->width * image->height; ++i)
        result.opaque_pixels += ((image->pixels[i] >> 24) & 0xff) != 0;
    XFree(image);
    return result;
}

// The last image is returned on timeout too, so the caller has to check visible() itself.
CursorImage XConnection::wait_for_cursor(bool visible, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    CursorImage image = cursor();
    while (image.visible() != visible && Clock::now() < deadline) {
        sleep_for(milliseconds(20));
        image = cursor();
    }
    return image;
}

void XConnection::send_delete_window(Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever that client has selected.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

void XConnection::watch_maps() {
    // On the root this mask reports only its direct children, so windows mapped deeper in the tree
    // are not seen.
    XSelectInput(m_display, root(), SubstructureNotifyMask);
    // The sync brings in what the server had already sent, and the loop below throws all of it
    // away, so that the count starts from here.
    XSync(m_display, False);
    m_mapped.clear();
    XEvent event;
    while (XPending(m_display)) XNextEvent(m_display, &event);
}

// The list grows until the next watch_maps(), so each call returns everything since then, and a
// window mapped twice appears twice. The sync first fetches notifications for maps the server has
// already handled.
std::vector<Window> XConnection::mapped_since_watch() {
    XSync(m_display, False);
    XEvent event;
    while (XPending(m_display)) {
        XNextEvent(m_display, &event);
        if (event.type == MapNotify) m_mapped.push_back(event.xmap.window);
    }
    return m_mapped;
}

}  // namespace e2e
