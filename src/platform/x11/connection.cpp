// Connecting to the X server and asking it once what the backend needs to know.
#include "platform/x11/connection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
#include <xcb/xinerama.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/message_text.h"
#include "platform/posix/end_signals.h"

namespace dizirar8 {

namespace {

// In the order of Atom.
constexpr const char* kAtomNames[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_CLIENT_MACHINE",
    "UTF8_STRING",
    "_NET_SUPPORTED",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_ICON",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_FULLSCREEN_MONITORS",
    "_NET_WM_BYPASS_COMPOSITOR",
    "_MOTIF_WM_HINTS",
};
// Names are looked up by the enumerator's value, so a name missing here would shift later atoms.
// The count catches a missing or extra entry but not two that are swapped.
static_assert(std::size(kAtomNames) == static_cast<std::size_t>(Atom::kCount));

// One line of text: runs of white space, line ends included, become one space.
std::string one_line(const std::string& text) {
    // Line breaks and tabs at the ends vanish too: "\n No  protocol\n" becomes "No protocol", and
    // text of white space alone becomes the empty string.
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space) {
            // A space is added only after a word, which drops leading white space and shortens a
            // run to one.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Why a connection that failed before the server could say anything failed, when it
// was this program's own lack of something: a descriptor for the socket. Asked at
// once, while everything that was open for the connection still is.
std::string local_reason(xcb_connection_t* connection) {
    // Other error codes come from later stages, where a socket had already been obtained, so no
    // descriptor was lacking.
    if (xcb_connection_has_error(connection) != XCB_CONN_ERROR) return {};
    // The connection's own errno may be overwritten by now. Opening the same kind of socket again
    // fails for the same shortage and sets errno afresh.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        ::close(probe);
        // A socket can be had, so the cause lies elsewhere and the caller words it from the empty
        // string.
        return {};
    }
    return std::strerror(errno);
}

// xcb_connect, with what the library writes to standard error caught: a server that
// refuses a client says why there, on no line of its own. The words go to a file in
// memory, one descriptor where a pipe would take two, for a program started with few.
// `local` is why this program could not connect, if that is why.
xcb_connection_t* connect_quietly(const char* name, int* screen, std::string& said, std::string& local) {
    const int saved = ::dup(STDERR_FILENO);
    const int caught = saved >= 0 ? ::memfd_create("dizirar8-connect", MFD_CLOEXEC) : -1;
    // Without a copy of standard error or a file to catch it, the connection is still tried.
    // `said` then stays empty and the library's words go to the real standard error.
    if (caught < 0) {
        if (saved >= 0) ::close(saved);
        xcb_connection_t* connection = xcb_connect(name, screen);
        local = local_reason(connection);
        return connection;
    }
    ::dup2(caught, STDERR_FILENO);
    // xcb_connect never returns null; a failure is an object in an error state, which still has to
    // be passed to xcb_disconnect.
    xcb_connection_t* connection = xcb_connect(name, screen);
    // Must come before the closes below: they give descriptors back, and the probe could then
    // succeed although the connection had found none free.
    local = local_reason(connection);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    char buf[512];
    ssize_t n;
    off_t at = 0;
    // The library's writes left the file's offset at the end, so reading goes by explicit position
    // from 0. The loop stops at the end, on an error, or once about 4 KB is held, which bounds
    // what a server can put into a message.
    while ((n = ::pread(caught, buf, sizeof buf, at)) > 0 && said.size() < 4096) {
        said.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(caught);
    return connection;
}

// Whether the part after the last colon is a display number and at most one screen
// number, digits only: the library would read ":0.-1" as screen -1 and take screen 0.
bool well_formed(const std::string& name) {
    // The last colon counts because a host part may hold colons itself: "::1:0" has the tail "0".
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string tail = name.substr(colon + 1);
    const std::size_t dot = tail.find('.');
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    // ":0" passes here. With a dot both parts need digits, so ":0." fails on its empty screen, and
    // ":0.1.2" fails because "1.2" holds a dot.
    if (dot == std::string::npos) return digits(tail);
    return digits(tail.substr(0, dot)) && digits(tail.substr(dot + 1));
}

// Which number of a well-formed display name is too large for the library to read
// ("display" or "screen"), or null: it would wrap ":0.99999999999" to some screen.
const char* number_out_of_range(const std::string& name) {
    // Relies on well_formed() having accepted the name: there is a colon, and only digits around
    // the optional dot.
    const std::string tail = name.substr(name.rfind(':') + 1);
    const std::size_t dot = tail.find('.');
    const auto too_large = [](const std::string& digits) {
        // Leading zeros don't make a number large. For "000" the search finds nothing, and the
        // minimum turns that into the length, so substr gives an empty string instead of throwing.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string significant = digits.substr(first);
        const std::string most = std::to_string(std::numeric_limits<int>::max());
        // Compared as text, so nothing can overflow: more digits means larger, and with equal
        // length the order of characters is the order of numbers. 2147483647 passes and 2147483648
        // does not.
        return significant.size() > most.size() || (significant.size() == most.size() && significant > most);
    };
    if (too_large(tail.substr(0, dot))) return "display";
    if (dot != std::string::npos && too_large(tail.substr(dot + 1))) return "screen";
    return nullptr;
}

// Judged by the socket's address family, not by the host name. A server reached over TCP counts as
// remote even on the loopback address, and a failed query counts as remote too.
bool on_this_machine(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

std::variant<std::unique_ptr<X11Connection>, std::string> X11Connection::open(const char* display_name) {
    const char* name = display_name != nullptr ? display_name : std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return std::string("DISPLAY is not set");
    char* host = nullptr;
    int display = 0, screen = 0;
    // The parser only has to accept the name and give the screen number, 0 when the name has none.
    // It allocates the host, which is freed on both paths.
    if (xcb_parse_display(name, &host, &display, &screen) == 0 || !well_formed(name)) {
        std::free(host);
        return "DISPLAY=" + shown_value(name) + " names no X display";
    }
    std::free(host);
    if (const char* which = number_out_of_range(name)) {
        return "DISPLAY=" + shown_value(name) + " names no X display: its " + which +
               " number is out of range";
    }

    // Nothing is on the screen yet to tidy up, and the library's waits for the server
    // watch no signal: an end signal ends the program here and then.
    EndSignals::end_at_once(true);
    // The parsed screen serves the error messages; the number that picks the screen is the one
    // xcb_connect reports.
    auto connected = connect(name, screen);
    EndSignals::end_at_once(false);
    if (auto* c = std::get_if<std::unique_ptr<X11Connection>>(&connected)) {
        // From here on the tidy-up has work to do: a signal cuts the connection instead,
        // so that no wait on the server outlasts it.
        EndSignals::cut_on_signal((*c)->fd());
    }
    return connected;
}

std::variant<std::unique_ptr<X11Connection>, std::string> X11Connection::connect(const std::string& name,
                                                                                 int screen) {
    // The constructor is private, so make_unique cannot be used. From here each early return
    // destroys this object, and its destructor disconnects whatever state the connection is in.
    std::unique_ptr<X11Connection> c(new X11Connection());
    c->m_name = shown_value(name);
    std::string said, lacking;
    c->m_connection = connect_quietly(name.c_str(), &c->m_screen_number, said, lacking);
    switch (xcb_connection_has_error(c->m_connection)) {
        case 0:
            break;
        case XCB_CONN_ERROR:
            // Tested after squeezing, so that output of mere line breaks doesn't count as a
            // reason. The server's own words come before a local shortage, and that before the
            // general message.
            if (!one_line(said).empty()) {
                return "the X server at " + c->m_name + " refused the connection: " + one_line(said);
            }
            if (!lacking.empty()) return "cannot connect to the X server at " + c->m_name + ": " + lacking;
            return "no X server answers at " + c->m_name;
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the X server at " + c->m_name + " has no screen " + std::to_string(screen);
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "no memory for the connection to " + c->m_name;
        default:
            return "the connection to " + c->m_name + " failed";
    }

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c->m_connection));
    // Each step lowers `rem`. With two screens and number 1, one step leaves rem at 1 and points
    // to the second; with one screen it reaches 0, and the check below reports it.
    for (int i = 0; it.rem > 0 && i < c->m_screen_number; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return "the X server at " + c->m_name + " has no screen " + std::to_string(screen);
    // Points into the setup data the connection owns: never freed here, and invalid after
    // xcb_disconnect.
    c->m_screen = it.data;

    // Every question at once, then every answer: one round trip.
    xcb_intern_atom_cookie_t atoms[static_cast<int>(Atom::kCount)];
    for (int i = 0; i < static_cast<int>(Atom::kCount); ++i) {
        // The 0 is only_if_exists: the server creates an atom it doesn't know yet, so a name no
        // window manager has used still gets a value.
        atoms[i] = xcb_intern_atom(c->m_connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                   kAtomNames[i]);
    }
    const bool local = on_this_machine(c->fd());
    // The extensions' questions all leave before the first answer is waited for.
    for (xcb_extension_t* e :
         {&xcb_shm_id, &xcb_xinerama_id, &xcb_screensaver_id, &xcb_dpms_id, &xcb_randr_id, &xcb_render_id})
        xcb_prefetch_extension_data(c->m_connection, e);
    // Waits for the answer if it isn't in yet. The data belongs to the library's cache and must
    // not be freed, which is why `shm` and its siblings can still be read further down.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c->m_connection, &xcb_shm_id);
    // Sequence 0 marks a question that was not asked. The library also gives 0 when it could not
    // send, so one test later covers both.
    xcb_shm_query_version_cookie_t shm_version{};
    // A remote server may well have the extension but could not map this machine's memory, so it
    // isn't even asked.
    if (local && shm != nullptr && shm->present) shm_version = xcb_shm_query_version(c->m_connection);
    const xcb_query_extension_reply_t* xinerama = xcb_get_extension_data(c->m_connection, &xcb_xinerama_id);
    xcb_xinerama_is_active_cookie_t active{};
    if (xinerama != nullptr && xinerama->present) active = xcb_xinerama_is_active(c->m_connection);
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(c->m_connection, &xcb_screensaver_id);
    xcb_screensaver_query_version_cookie_t saver_version{};
    if (saver != nullptr && saver->present)
        saver_version = xcb_screensaver_query_version(c->m_connection, 1, 1);
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(c->m_connection, &xcb_dpms_id);
    xcb_dpms_capable_cookie_t dpms_capable{};
    if (dpms != nullptr && dpms->present) dpms_capable = xcb_dpms_capable(c->m_connection);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c->m_connection, &xcb_randr_id);
    xcb_randr_query_version_cookie_t randr_version{};
    if (randr != nullptr && randr->present) randr_version = xcb_randr_query_version(c->m_connection, 1, 2);

    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c->m_connection, &xcb_render_id);
    xcb_render_query_version_cookie_t render_version{};
    if (render != nullptr && render->present)
        render_version = xcb_render_query_version(c->m_connection, 0, 11);

    // Answers are taken in the order of the questions. An error or a lost connection gives null,
    // and the atom stays 0, which is XCB_ATOM_NONE.
    for (int i = 0; i < static_cast<int>(Atom::kCount); ++i) {
        if (auto r = reply(xcb_intern_atom_reply(c->m_connection, atoms[i], nullptr)))
            c->m_atoms[i] = r->atom;
    }
    if (shm_version.sequence != 0) {
        if (auto r = reply(xcb_shm_query_version_reply(c->m_connection, shm_version, nullptr))) {
            c->m_shm = true;
            // Version 1.1 gives false; 1.2 and 2.0 give true. Without this, segments go by System
            // V identifier.
            c->m_shm_fd = r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 2);
            c->m_shm_first_event = shm->first_event;
            c->m_shm_first_error = shm->first_error;
            c->m_shm_major = shm->major_opcode;
        }
    }
    if (active.sequence != 0) {
        if (auto r = reply(xcb_xinerama_is_active_reply(c->m_connection, active, nullptr))) {
            // The extension can be present yet inactive; monitors() then returns an empty list.
            c->m_xinerama = r->state != 0;
        }
    }
    if (saver_version.sequence != 0) {
        if (auto r = reply(xcb_screensaver_query_version_reply(c->m_connection, saver_version, nullptr))) {
            c->m_saver = true;
            c->m_saver_first_event = saver->first_event;
        }
    }
    if (dpms_capable.sequence != 0) {
        if (auto r = reply(xcb_dpms_capable_reply(c->m_connection, dpms_capable, nullptr))) {
            c->m_dpms = r->capable != 0;
        }
    }
    if (randr_version.sequence != 0) {
        if (auto r = reply(xcb_randr_query_version_reply(c->m_connection, randr_version, nullptr))) {
            // Crtc and output changes come with 1.2.
            c->m_randr = r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 2);
            c->m_randr_first_event = randr->first_event;
        }
    }
    if (render_version.sequence != 0) {
        // 0.9 is too old, 0.10 and 1.0 are enough.
        if (auto r = reply(xcb_render_query_version_reply(c->m_connection, render_version, nullptr))) {
            // Solid sources come with 0.10.
            c->m_render = r->major_version > 0 || r->minor_version >= 10;
            c->m_render_major = render->major_opcode;
            c->m_render_first_error = render->first_error;
        }
    }
    // A break midway makes the remaining answers null, which looks just like missing extensions.
    // Checked last, so that such a connection isn't handed out as a poor but working one.
    if (c->broken()) return "the connection to " + c->m_name + " broke while it was being set up";
    return c;
}

X11Connection::~X11Connection() {
    if (m_connection == nullptr) return;
    // The socket's number is free for another file once it is closed.
    EndSignals::cut_on_signal(-1);
    xcb_disconnect(m_connection);
}

std::string X11Connection::describe(const xcb_generic_error_t* error) const {
    static constexpr const char* kCoreErrors[] = {
        nullptr,     "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation",
    };
    std::string name;
    // Code 0 is excluded because its entry is null, and building a string from null is undefined.
    // Codes 1 to 17 have names; extensions' errors lie above.
    if (error->error_code > 0 && error->error_code < std::size(kCoreErrors)) {
        name = kCoreErrors[error->error_code];
    } else if (m_shm && error->error_code == m_shm_first_error) {
        name = "BadShmSeg";
    } else {
        name = "error " + std::to_string(error->error_code);
    }
    static constexpr const char* kRenderErrors[] = {"BadPictFormat", "BadPicture", "BadPictOp", "BadGlyphSet",
                                                    "BadGlyph"};
    // Extension error codes start at a base the server assigns. If that were 142, code 144 would
    // be entry 2, "BadPictOp", replacing the "error 144" set above.
    if (m_render && error->error_code >= m_render_first_error &&
        error->error_code < m_render_first_error + std::size(kRenderErrors)) {
        name = kRenderErrors[error->error_code - m_render_first_error];
    }
    std::string request = std::to_string(error->major_code);
    // An extension's major code is also assigned by the server and says little in a message; the
    // minor code tells which of its requests failed.
    if (m_shm && error->major_code == m_shm_major) request = "MIT-SHM " + std::to_string(error->minor_code);
    if (m_render && error->major_code == m_render_major)
        request = "RENDER " + std::to_string(error->minor_code);
    char resource[16];
    std::snprintf(resource, sizeof resource, "0x%x", static_cast<unsigned>(error->resource_id));
    return "the X server at " + m_name + " refused a request: " + name + " (request " + request +
           ", resource " + resource + ")";
}

namespace {

// Takes ownership of the answer and frees it on return, so the rectangles are copied out. A null
// answer gives an empty list.
std::vector<Rect> monitors_of(xcb_xinerama_query_screens_reply_t* answer) {
    std::vector<Rect> out;
    const auto r = reply(answer);
    if (!r) return out;
    const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(r.get());
    const int count = xcb_xinerama_query_screens_screen_info_length(r.get());
    for (int i = 0; i < count; ++i)
        out.push_back(Rect{info[i].x_org, info[i].y_org, info[i].width, info[i].height});
    return out;
}

}  // namespace

std::vector<Rect> X11Connection::monitors() const {
    if (!m_xinerama) return {};
    return monitors_of(
        xcb_xinerama_query_screens_reply(m_connection, xcb_xinerama_query_screens(m_connection), nullptr));
}

X11Connection::Layout X11Connection::layout() const {
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(m_connection, m_screen->root);
    xcb_xinerama_query_screens_cookie_t screens{};
    if (m_xinerama) screens = xcb_xinerama_query_screens(m_connection);
    Layout out;
    // The earlier of the two requests is recorded, for sent_before(): with 100 here, an event
    // numbered 99 is already covered by this answer, one numbered 100 is not.
    out.asked = size.sequence;
    if (const auto r = reply(xcb_get_geometry_reply(m_connection, size, nullptr))) {
        out.width = r->width;
        out.height = r->height;
    }
    if (screens.sequence != 0)
        out.monitors = monitors_of(xcb_xinerama_query_screens_reply(m_connection, screens, nullptr));
    return out;
}

std::vector<xcb_atom_t> X11Connection::supported() const {
    std::vector<xcb_atom_t> out;
    // The length is in 32-bit units, so at most 4096 atoms are read and a longer list is cut.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(m_connection, 0, m_screen->root, atom(Atom::_NET_SUPPORTED), XCB_ATOM_ATOM, 0, 4096);
    if (auto r = reply(xcb_get_property_reply(m_connection, cookie, nullptr))) {
        // A property that doesn't exist comes back with format 0, leaving the list empty.
        if (r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
            // The value's length is in bytes: 48 bytes are 12 atoms.
            out.assign(atoms, atoms + xcb_get_property_value_length(r.get()) / 4);
        }
    }
    return out;
}

std::optional<PixelFormat> X11Connection::pixel_format(const xcb_screen_t* screen, xcb_visualid_t visual,
                                                       std::uint8_t depth) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    int bits_per_pixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        // Rows are padded to whole 32-bit words, as the puts lay them out.
        if (it.data->depth == depth && it.data->scanline_pad == 32) bits_per_pixel = it.data->bits_per_pixel;
    }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            // A visual counts only under the depth asked for; the right id listed under another
            // depth ends in nullopt.
            if (v.data->visual_id != visual) continue;
            return true_color_format(v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR, v.data->red_mask,
                                     v.data->green_mask, v.data->blue_mask, bits_per_pixel,
                                     setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST);
        }
    }
    return std::nullopt;
}

// The result belongs to the connection's setup data, like m_screen, and lives as long as the
// connection.
xcb_screen_t* X11Connection::screen_of(xcb_window_t root) const {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == root) return it.data;
    }
    return nullptr;
}

}  // namespace dizirar8
