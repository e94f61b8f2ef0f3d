// The painter's coverage composited on the X server with RENDER.
#include "platform/x11/compositor.h"

#include <algorithm>
#include <cstring>

namespace dizirar8 {

namespace {

// Each 8-bit channel is widened by 257, which repeats its byte: 0x80 becomes 0x8080 and 255
// becomes 65535, so full stays full. Alpha is always full, which leaves the mask alone to decide
// how much of the colour lands.
xcb_render_color_t render_color(Rgb color) {
    const auto wide = [](int channel) { return static_cast<std::uint16_t>(channel * 257); };
    return xcb_render_color_t{wide(red_of(color)), wide(green_of(color)), wide(blue_of(color)), 0xffff};
}

// The casts wrap without a word, so positions must fit -32768 to 32767 and sizes 0 to 65535.
xcb_rectangle_t rectangle(const Rect& r) {
    return xcb_rectangle_t{static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                           static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)};
}

}  // namespace

std::optional<std::string> X11Compositor::find_formats(xcb_visualid_t visual) {
    if (m_mask_format != 0 && visual == m_visual) return std::nullopt;
    xcb_connection_t* c = m_x.get();
    const auto formats =
        reply(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats) return std::string("the server did not say how it composites");
    m_mask_format = 0;
    m_window_format = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem != 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        // An alpha-only format: all eight bits are coverage, 0 for none and 255 for full. The zero
        // colour masks keep out 8-bit formats that pack red, green and blue.
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 8 && f.direct.alpha_mask == 0xff &&
            f.direct.red_mask == 0 && f.direct.green_mask == 0 && f.direct.blue_mask == 0) {
            m_mask_format = f.id;
        }
    }
    // Formats are listed by visual, under depths, under screens. Searching every screen saves
    // having to know which one the window is on.
    for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats.get()); screens.rem != 0;
         xcb_render_pictscreen_next(&screens)) {
        for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem != 0;
             xcb_render_pictdepth_next(&depths)) {
            for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_render_pictvisual_next(&visuals)) {
                if (visuals.data->visual == visual) m_window_format = visuals.data->format;
            }
        }
    }
    if (m_mask_format == 0) return std::string("the server has no 8-bit masks");
    if (m_window_format == 0) return std::string("the server cannot composite onto the window's visual");
    m_visual = visual;
    return std::nullopt;
}

std::optional<std::string> X11Compositor::attach(xcb_window_t window, xcb_visualid_t visual) {
    // The old pictures go first, so when the formats are not found the compositor is left detached
    // and the drawing calls do nothing.
    release();
    if (auto why = find_formats(visual)) return why;
    xcb_connection_t* c = m_x.get();
    m_window_picture = xcb_generate_id(c);
    // The create requests here are unchecked: an error would arrive later among the connection's
    // events, so an empty return means that the formats were found, not that the server has
    // accepted each request.
    xcb_render_create_picture(c, m_window_picture, window, m_window_format, 0, nullptr);
    m_scratch = xcb_generate_id(c);
    xcb_create_pixmap(c, 8, m_scratch, window, kLayMost, kLayMost);
    // No graphics exposures: a put never needs one answered.
    m_gc = xcb_generate_id(c);
    const std::uint32_t values[] = {0};
    // A graphics context only suits drawables of the depth it was made for. Made on the 8-bit
    // scratch, it serves the kept masks' pixmaps too, but could not draw on a window of another
    // depth.
    xcb_create_gc(c, m_gc, m_scratch, XCB_GC_GRAPHICS_EXPOSURES, values);
    m_scratch_picture = xcb_generate_id(c);
    xcb_render_create_picture(c, m_scratch_picture, m_scratch, m_mask_format, 0, nullptr);
    return std::nullopt;
}

void X11Compositor::window_gone() {
    // Its picture went with it; what is left is ours to free.
    m_window_picture = 0;
    release();
}

void X11Compositor::release() {
    xcb_connection_t* c = m_x.get();
    const bool talk = !m_x.broken();
    forget();
    if (talk) {
        for (const auto& [color, picture] : m_solids) xcb_render_free_picture(c, picture);
        if (m_scratch_picture != 0) xcb_render_free_picture(c, m_scratch_picture);
        if (m_scratch != 0) xcb_free_pixmap(c, m_scratch);
        if (m_gc != 0) xcb_free_gc(c, m_gc);
        if (m_window_picture != 0) xcb_render_free_picture(c, m_window_picture);
    }
    m_solids.clear();
    // A zero window picture is what the drawing methods test, so they do nothing until the next
    // attach. Zeroed ids also let release run twice, as when the destructor follows it.
    m_scratch_picture = m_scratch = m_gc = m_window_picture = 0;
    m_rows = {};
}

void X11Compositor::clip(const Rect& area) {
    if (m_window_picture == 0) return;
    const xcb_rectangle_t r = rectangle(area);
    // The new rectangle replaces the earlier clip rather than narrowing it, and with the origin at
    // 0, 0 it is in window coordinates.
    xcb_render_set_picture_clip_rectangles(m_x.get(), m_window_picture, 0, 0, 1, &r);
}

void X11Compositor::unclip() {
    if (m_window_picture == 0) return;
    const std::uint32_t none[] = {XCB_NONE};
    xcb_render_change_picture(m_x.get(), m_window_picture, XCB_RENDER_CP_CLIP_MASK, none);
}

xcb_render_picture_t X11Compositor::solid(Rgb color) {
    for (const auto& [c, picture] : m_solids)
        if (c == color) return picture;
    // Made at a colour's first use and kept until release; forget leaves these alone.
    const xcb_render_picture_t picture = xcb_generate_id(m_x.get());
    xcb_render_create_solid_fill(m_x.get(), picture, render_color(color));
    m_solids.emplace_back(color, picture);
    return picture;
}

void X11Compositor::put(xcb_pixmap_t pixmap, const std::uint8_t* coverage, int stride, int width,
                        int height) {
    xcb_connection_t* c = m_x.get();
    // Rows of whole 32-bit words, as many as one request carries.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // The limit counts 4-byte units, hence the times 4. The 32 bytes leave room for the request's
    // header. A limit of 65535 units gives 262108 bytes, or 1023 rows of 256.
    const std::size_t most = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 32;
    // The width must be above zero, since the row size divides here. At least one row is sent each
    // time, or the loop would never advance.
    const int rows_per_request = std::max(1, static_cast<int>(most / row_bytes));
    for (int y = 0; y < height; y += rows_per_request) {
        const int rows = std::min(rows_per_request, height - y);
        // Zeroed afresh, so the padding after each row holds no bytes of an earlier mask. A width
        // of 5 makes rows of 8 bytes, the last 3 of them zero.
        m_rows.assign(row_bytes * static_cast<std::size_t>(rows), 0);
        for (int k = 0; k < rows; ++k) {
            std::memcpy(m_rows.data() + static_cast<std::size_t>(k) * row_bytes,
                        coverage + static_cast<std::ptrdiff_t>(y + k) * stride,
                        static_cast<std::size_t>(width));
        }
        // Each batch lands at its own row: with 1023 rows to a request, a mask 1500 high goes as
        // 1023 rows at 0 and 477 at 1023.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, m_gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 8,
                      static_cast<std::uint32_t>(m_rows.size()), m_rows.data());
    }
}

void X11Compositor::fill(const Rect& area, Rgb color) {
    if (m_window_picture == 0 || area.empty()) return;
    const xcb_rectangle_t r = rectangle(area);
    // SRC replaces the pixels outright, with no mask or blending; a clip set on the window's
    // picture still holds.
    xcb_render_fill_rectangles(m_x.get(), XCB_RENDER_PICT_OP_SRC, m_window_picture, render_color(color), 1,
                               &r);
}

void X11Compositor::lay(const std::uint8_t* coverage, int stride, const Rect& area, Rgb color) {
    if (m_window_picture == 0 || area.empty()) return;
    // The scratch is kLayMost each way, so a larger area loses what lies beyond that at its right
    // and bottom.
    const int width = std::min(area.width, kLayMost), height = std::min(area.height, kLayMost);
    put(m_scratch, coverage, stride, width, height);
    // The server takes a connection's requests in order, so this mask has been used before the
    // next lay overwrites the scratch. Older shares outside this width and height stay there but
    // are not read.
    xcb_render_composite(m_x.get(), XCB_RENDER_PICT_OP_OVER, solid(color), m_scratch_picture,
                         m_window_picture, 0, 0, 0, 0, static_cast<std::int16_t>(area.x),
                         static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height));
}

void X11Compositor::keep(std::uint32_t id, const std::uint8_t* coverage, int width, int height) {
    // Nothing is kept while detached, and release forgets the masks, so they must be handed over
    // again after each attach.
    if (m_window_picture == 0 || id == 0 || width <= 0 || height <= 0) return;
    xcb_connection_t* c = m_x.get();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 8, pixmap, m_scratch, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    put(pixmap, coverage, width, width, height);
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, m_mask_format, 0, nullptr);
    // The picture holds on to the pixmap.
    xcb_free_pixmap(c, pixmap);
    // Numbers start at 1 and index the vector directly: keeping 3 first makes three slots, the
    // first two 0. A number used again frees its older picture.
    if (m_kept.size() < id) m_kept.resize(id, 0);
    if (m_kept[id - 1] != 0) xcb_render_free_picture(c, m_kept[id - 1]);
    m_kept[id - 1] = picture;
}

void X11Compositor::lay_kept(std::uint32_t id, const Rect& part, int x, int y, Rgb color) {
    if (m_window_picture == 0 || id == 0 || id > m_kept.size() || m_kept[id - 1] == 0 || part.empty()) return;
    // The mask's own corner belongs at x, y and `part` is measured within the mask: a part at 10,
    // 4 with x, y of 100, 50 lands at 110, 54.
    xcb_render_composite(m_x.get(), XCB_RENDER_PICT_OP_OVER, solid(color), m_kept[id - 1], m_window_picture,
                         0, 0, static_cast<std::int16_t>(part.x), static_cast<std::int16_t>(part.y),
                         static_cast<std::int16_t>(x + part.x), static_cast<std::int16_t>(y + part.y),
                         static_cast<std::uint16_t>(part.width), static_cast<std::uint16_t>(part.height));
}

void X11Compositor::forget() {
    if (!m_x.broken()) {
        for (const xcb_render_picture_t picture : m_kept)
            if (picture != 0) xcb_render_free_picture(m_x.get(), picture);
    }
    m_kept.clear();
}

}  // namespace dizirar8
