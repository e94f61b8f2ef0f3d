// The show's own surfaces on Wayland (layers or full-screen toplevels), drawn through
// the presenter into shared-memory buffers.
#include "platform/wayland/wayland_window.h"

#include <wayland-client.h>

#include <algorithm>
#include <limits>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/captions/captions.h"
#include "platform/drawing.h"
#include "platform/message_text.h"
#include "platform/posix/display_waits.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/wayland/layer_shell.h"
#include "platform/wayland/wayland.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace dizirar8 {

namespace {

// How long Show waits for the compositor to say how large the canvas's surface is,
// which the first picture needs, at most.
constexpr double kFirstConfigureLimit = 1.0;
// How long before the end of a short wait the display stops being watched: the rest is
// a sleep to the moment, which wakes on time where a watch may wake late.
constexpr double kWatchMargin = 0.002;
// A compositor that copies our buffers lets go of one as it shows it, at its next
// frame: held for longer than this, a second buffer is made rather than waiting on.
constexpr double kReleaseLate = 0.02;
// A second buffer that stood unused this long goes: the compositor lets go in time again.
constexpr double kSpareIdle = 3.0;
// A size for a toplevel the compositor leaves to us on an output it never described.
constexpr int kFallbackWidth = 640, kFallbackHeight = 480;

}  // namespace

std::variant<WaylandScreen, std::string> open_wayland_window() {
    auto connected = WaylandConnection::open();
    if (auto* why = std::get_if<std::string>(&connected)) return *why;
    auto wl = std::move(std::get<std::unique_ptr<WaylandConnection>>(connected));
    const SurfaceRole role = wl->role();
    return WaylandScreen{std::unique_ptr<Backend>(new WaylandWindow(std::move(wl), role)), hosted_role(role)};
}

WaylandWindow::WaylandWindow(std::unique_ptr<WaylandConnection> connection, SurfaceRole role)
    : m_wl(std::move(connection)), m_role(role), m_presenter(kSystemWindowColor) {}

WaylandWindow::~WaylandWindow() {
    close();
}

void WaylandWindow::open(const WindowDesign& design) {
    m_presenter.set_text_rasteriser(captions::draw);
    m_presenter.set_labels(design.labels, design.label_font);
    m_caption = design.caption;
    m_app_id = design.class_name;
    // The surfaces come with Show: on Wayland a surface has nothing to be until then.
    m_open = true;
}

void WaylandWindow::show() {
    if (!m_open || m_shown) return;
    m_shown = true;
    // The first step makes the surfaces.
    pump_step();
    m_wl->flush();
    // The first picture can go out as soon as the canvas's surface has its size.
    const double give_up = monotonic_now() + kFirstConfigureLimit;
    while (m_open && m_canvas != nullptr && !m_canvas->configure_serial) {
        if (!wait_display_or_end(m_wl->fd(), give_up) || EndSignals::received()) break;
        if (!fetch()) break;
    }
    if (pump_step()) push();
    // A compositor may configure a surface anew once it has mapped it, and show it only
    // once that is answered: one round trip, and the answer goes out before the show
    // starts drawing.
    if (m_open && m_wl->sync(monotonic_now() + kFirstConfigureLimit) && pump_step()) push();
}

void WaylandWindow::close() {
    m_presenter.detach();
    for (const auto& view : m_views) destroy_view(*view);
    m_views.clear();
    m_canvas = nullptr;
    m_wl->input().clear();
    m_wl->flush();
    m_open = false;
}

void WaylandWindow::fail(std::string why) {
    if (!m_failure) m_failure = std::move(why);
    // Closed for the show at once; the views go at the next step, outside whatever
    // loop over them this came from.
    m_open = false;
}

void WaylandWindow::connection_broke() {
    if (hosted() && !m_wl->broken_by_protocol_error()) {
        // The host went, and with it the reason to show anything.
        m_open = false;
        return;
    }
    fail(m_wl->what_broke());
}

bool WaylandWindow::fetch() {
    if (m_wl->dispatch()) return true;
    connection_broke();
    return false;
}

void WaylandWindow::show_cursor(bool shown) {
    // Over a host's display the cursor is the host's.
    if (!m_open || hosted()) return;
    m_wl->hide_cursor(!shown);
    m_wl->flush();
}

// --- The surfaces -----------------------------------------------------------------

void WaylandWindow::xdg_surface_configure(void* data, xdg_surface*, std::uint32_t serial) {
    static_cast<View*>(data)->configure_serial = serial;
}

void WaylandWindow::toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                                       wl_array*) {
    auto* view = static_cast<View*>(data);
    view->asked_width = width;
    view->asked_height = height;
}

void WaylandWindow::toplevel_close(void* data, xdg_toplevel*) {
    static_cast<View*>(data)->window->m_close_asked = true;
}

void WaylandWindow::layer_configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial,
                                    std::uint32_t width, std::uint32_t height) {
    auto* view = static_cast<View*>(data);
    view->configure_serial = serial;
    view->asked_width = static_cast<int>(width);
    view->asked_height = static_cast<int>(height);
}

void WaylandWindow::layer_closed(void* data, zwlr_layer_surface_v1*) {
    static_cast<View*>(data)->closed_asked = true;
}

void WaylandWindow::frame_done(void* data, wl_callback* callback, std::uint32_t) {
    auto* view = static_cast<View*>(data);
    view->pace.answered();
    wl_callback_destroy(callback);
    view->frame = nullptr;
}

void WaylandWindow::preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    static_cast<View*>(data)->told_fraction = static_cast<int>(scale);
}

std::unique_ptr<WaylandWindow::View> WaylandWindow::make_view(WaylandOutput* output) {
    static const xdg_surface_listener surface_listener{.configure = &WaylandWindow::xdg_surface_configure};
    static const xdg_toplevel_listener toplevel_listener{
        .configure = &WaylandWindow::toplevel_configure,
        .close = &WaylandWindow::toplevel_close,
        .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
        .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {}};
    static const zwlr_layer_surface_v1_listener layer_listener{.configure = &WaylandWindow::layer_configure,
                                                               .closed = &WaylandWindow::layer_closed};
    auto view = std::make_unique<View>();
    view->window = this;
    view->output = output;
    view->surface = wl_compositor_create_surface(m_wl->compositor());
    wl_output* on = output != nullptr ? output->output : nullptr;
    if (m_role == SurfaceRole::FullscreenToplevel) {
        view->xdg = xdg_wm_base_get_xdg_surface(m_wl->wm_base(), view->surface);
        xdg_surface_add_listener(view->xdg, &surface_listener, view.get());
        view->toplevel = xdg_surface_get_toplevel(view->xdg);
        xdg_toplevel_add_listener(view->toplevel, &toplevel_listener, view.get());
        xdg_toplevel_set_title(view->toplevel, m_caption.c_str());
        xdg_toplevel_set_app_id(view->toplevel, m_app_id.c_str());
        xdg_toplevel_set_fullscreen(view->toplevel, on);
    } else {
        // Over everything with the keys, or behind a host's lock with none; the whole
        // output either way (size 0 along an axis anchored at both ends: the output's),
        // whatever room panels keep for themselves.
        const bool behind = hosted();
        view->layer = zwlr_layer_shell_v1_get_layer_surface(
            m_wl->layer_shell(), view->surface, on,
            behind ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            m_app_id.c_str());
        zwlr_layer_surface_v1_add_listener(view->layer, &layer_listener, view.get());
        zwlr_layer_surface_v1_set_size(view->layer, 0, 0);
        zwlr_layer_surface_v1_set_anchor(
            view->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(view->layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(view->layer, behind ? 0 : 1);
    }
    // Committed without a buffer: the compositor answers with the size to draw.
    wl_surface_commit(view->surface);
    return view;
}

void WaylandWindow::destroy_view(View& view) {
    if (view.canvas) m_presenter.detach();
    view.buffers.clear();
    view.configured = false;
    view.commit_due = false;
    view.configure_serial.reset();
    if (view.frame != nullptr) wl_callback_destroy(view.frame);
    view.frame = nullptr;
    view.pace.restart();
    if (view.viewport != nullptr) wp_viewport_destroy(view.viewport);
    if (view.fractional != nullptr) wp_fractional_scale_v1_destroy(view.fractional);
    view.viewport = nullptr;
    view.fractional = nullptr;
    view.layout = view.applied = {};
    view.told_fraction = view.fraction = 0;
    if (view.surface == nullptr) return;
    if (view.layer != nullptr) zwlr_layer_surface_v1_destroy(view.layer);
    if (view.toplevel != nullptr) xdg_toplevel_destroy(view.toplevel);
    if (view.xdg != nullptr) xdg_surface_destroy(view.xdg);
    wl_surface_destroy(view.surface);
    view.layer = nullptr;
    view.toplevel = nullptr;
    view.xdg = nullptr;
    view.surface = nullptr;
}

bool WaylandWindow::beyond_output(const View& view, int width, int height) {
    // A layer is placed on its own output, whatever its size.
    if (view.layer != nullptr) return false;
    const WaylandOutput* output = view.output;
    if (output == nullptr || !output->done || output->width <= 0 || output->height <= 0) return false;
    // Larger than the output along either axis; smaller is a compositor's choice to leave
    // room, which hides nothing of the canvas's.
    return width > output->layout_width() || height > output->layout_height();
}

bool WaylandWindow::pump_step() {
    if (m_open) fetch();
    return act();
}

bool WaylandWindow::act() {
    if (m_open && m_shown) {
        follow_outputs();
        follow_closed();
        for (const auto& view : m_views) {
            if (m_open) apply_configure(*view);
        }
        if (m_open) follow_fractions();
        if (m_close_asked) m_open = false;
    }
    if (!m_open && !m_views.empty()) close();
    return m_open;
}

void WaylandWindow::follow_outputs() {
    if (m_views.empty() || m_outputs_seen != m_wl->outputs_generation()) {
        m_outputs_seen = m_wl->outputs_generation();
        follow_output_list();
    }
    for (const auto& view : m_views) {
        WaylandOutput* output = view->output;
        if (!m_open) return;
        if (output == nullptr || !output->changed) continue;
        output->changed = false;
        // Moved or rescaled under a still pointer.
        m_rebase_due = true;
        if (view->configured && output->scale != view->scale) {
            view->scale = output->scale;
            refit(*view);
        }
    }
}

void WaylandWindow::follow_output_list() {
    std::vector<WaylandOutput*> outputs;
    for (const auto& output : m_wl->outputs()) {
        if (!output->removed) outputs.push_back(output.get());
    }
    // Without outputs the compositor puts one surface where it likes (or closes it).
    if (outputs.empty()) outputs.push_back(nullptr);

    // When the canvas's output goes, the compositor may move that output's workspace
    // over a remaining output and hide the toplevel of ours there: every toplevel is
    // made anew, and new ones are shown on their outputs.
    const bool canvas_gone =
        m_canvas != nullptr && std::find(outputs.begin(), outputs.end(), m_canvas->output) == outputs.end();
    std::vector<std::unique_ptr<View>> views(outputs.size());
    for (std::size_t i = 0; i < outputs.size() && !canvas_gone; ++i) {
        auto it = std::find_if(m_views.begin(), m_views.end(), [&](const std::unique_ptr<View>& v) {
            // A closed layer is tried again whenever the outputs change.
            return v && v->output == outputs[i] && !v->closed;
        });
        if (it != m_views.end()) views[i] = std::move(*it);
    }
    for (const auto& gone : m_views) {
        if (!gone) continue;
        if (gone.get() == m_canvas) m_canvas = nullptr;
        destroy_view(*gone);
        // The pointer may have been on it.
        m_rebase_due = true;
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!views[i]) views[i] = make_view(outputs[i]);
    }
    m_views = std::move(views);
    m_wl->forget_removed_outputs();
    place_canvas();
}

void WaylandWindow::follow_closed() {
    bool canvas_closed = false;
    for (const auto& view : m_views) {
        if (!view->closed_asked || view->closed) continue;
        // As if its output had gone: the show goes on on the others, or waits for outputs
        // to change when it was the last.
        view->closed = true;
        canvas_closed = canvas_closed || view.get() == m_canvas;
        destroy_view(*view);
        m_rebase_due = true;
    }
    if (canvas_closed) place_canvas();
}

void WaylandWindow::place_canvas() {
    // The canvas on the first output; when that one goes, on the next, with the whole
    // picture drawn again there. A view taken down beside the canvas is made anew to
    // carry it.
    const auto first_open = std::find_if(m_views.begin(), m_views.end(),
                                         [](const std::unique_ptr<View>& v) { return !v->closed; });
    if (first_open == m_views.end()) {
        // Every surface closed: nothing is drawn until an output comes.
        m_presenter.detach();
        if (m_canvas != nullptr) m_canvas->canvas = false;
        m_canvas = nullptr;
        return;
    }
    if ((*first_open)->declined) *first_open = make_view((*first_open)->output);
    View* first = first_open->get();
    if (m_canvas != first) {
        // Nothing is drawn until the new canvas has memory of its own.
        m_presenter.detach();
        if (m_canvas != nullptr) {
            m_canvas->canvas = false;
            if (m_canvas->configured) refit(*m_canvas);
        }
        m_canvas = first;
        m_canvas->canvas = true;
        if (m_canvas->configured) refit(*m_canvas);
        m_rebase_due = true;
    }
}

void WaylandWindow::apply_configure(View& view) {
    if (!view.configure_serial) return;
    if (view.layer != nullptr) {
        zwlr_layer_surface_v1_ack_configure(view.layer, *view.configure_serial);
    } else {
        xdg_surface_ack_configure(view.xdg, *view.configure_serial);
    }
    view.configure_serial.reset();
    view.commit_due = true;
    const WaylandOutput* output = view.output;
    const int scale = output != nullptr ? output->scale : 1;
    int width = view.asked_width, height = view.asked_height;
    if (width <= 0 || height <= 0) {
        // Ours to choose: the whole output, in the surface's own coordinates.
        if (output != nullptr && output->width > 0 && output->height > 0) {
            width = output->layout_width();
            height = output->layout_height();
        } else if (view.width > 0 && view.height > 0) {
            width = view.width;
            height = view.height;
        } else {
            width = kFallbackWidth;
            height = kFallbackHeight;
        }
    }
    if (!view.canvas && beyond_output(view, width, height)) {
        view.declined = true;
        destroy_view(view);
        return;
    }
    const bool first = !view.configured;
    view.configured = true;
    if (first || width != view.width || height != view.height || scale != view.scale) {
        view.width = width;
        view.height = height;
        view.scale = scale;
        refit(view);
        // A surface that grew or moved under a still pointer.
        m_rebase_due = true;
    }
}

void WaylandWindow::refit(View& view) {
    if (view.canvas) m_presenter.detach();
    view.buffers.clear();
    view.shown.reset();
    // New buffers hold nothing on the screen yet: the first goes out at once.
    view.pace.restart();
    if (m_wl->fractional_scale() != nullptr && m_wl->viewporter() != nullptr && view.fractional == nullptr) {
        static const wp_fractional_scale_v1_listener listener{.preferred_scale =
                                                                  &WaylandWindow::preferred_scale};
        view.fractional =
            wp_fractional_scale_manager_v1_get_fractional_scale(m_wl->fractional_scale(), view.surface);
        wp_fractional_scale_v1_add_listener(view.fractional, &listener, &view);
    }
    view.fraction = view.told_fraction;
    // Beside the canvas only the background colour shows.
    view.layout = buffer_layout(view.width, view.height, view.scale, view.fraction, !view.canvas,
                                m_wl->viewporter() != nullptr);
    // Nothing of ours is see-through: the compositor need not draw what lies beneath.
    wl_region* opaque = wl_compositor_create_region(m_wl->compositor());
    wl_region_add(opaque, 0, 0, view.width, view.height);
    wl_surface_set_opaque_region(view.surface, opaque);
    wl_region_destroy(opaque);
    m_refitted = true;
    if (!view.canvas) return;
    ShmBuffer* made = make_buffer(view);
    if (made == nullptr) return;
    ShmBuffer& b = *made;
    view.buffers.make_current(b);
    b.stale = {};
    const Rect whole{0, 0, b.width(), b.height()};
    if (!m_presenter.retarget(b.pixels(), b.width(), b.height(), b.stride(), whole)) {
        fail(cannot_draw_into(b.width(), b.height()));
    }
}

void WaylandWindow::follow_fractions() {
    for (const auto& view : m_views) {
        if (!m_open) return;
        if (!view->configured || view->told_fraction == view->fraction) continue;
        refit(*view);
        // The same surface in other pixels: the pointer's pixel moved.
        m_rebase_due = true;
    }
}

ShmBuffer* WaylandWindow::make_buffer(View& view) {
    auto made = ShmBuffer::make(m_wl->shm(), view.layout.width, view.layout.height);
    if (auto* why = std::get_if<std::string>(&made)) {
        fail("cannot make the show's picture: " + *why);
        return nullptr;
    }
    return &view.buffers.add(std::move(std::get<std::unique_ptr<ShmBuffer>>(made)));
}

ShmBuffer* WaylandWindow::free_buffer(View& view) {
    if (ShmBuffer* free = view.buffers.free_buffer()) return free;
    // The compositor's word that it let go is likely on its way: the push waits for it
    // a little (release_due), and one more buffer is made only once it is late. A
    // compositor that reads from our memory as it draws lets go of the older buffer
    // only once it has the newer one.
    if (!release_late(view)) return nullptr;
    return view.buffers.can_grow() ? make_buffer(view) : nullptr;
}

bool WaylandWindow::release_late(const View& view) const {
    const ShmBuffer* current = view.buffers.current();
    return current == nullptr || monotonic_now() >= current->attached_at() + kReleaseLate;
}

// --- Input ------------------------------------------------------------------------

LogicalPoint WaylandWindow::logical(double x, double y) const {
    // Every surface is measured as the canvas's is: what the pointer track carries on
    // from one surface to another is only how far the pointer moved.
    const View* c = m_canvas;
    if (c == nullptr || c->width <= 0 || !m_presenter.attached()) return LogicalPoint{};
    return logical_position(x, y, c->width, c->height, c->layout.width, c->layout.height,
                            m_presenter.canvas(), m_presenter.fit());
}

void WaylandWindow::handle_input(InputSink& sink) {
    std::deque<Input>& input = m_wl->input();
    while (m_open && !input.empty()) {
        Input in = input.front();
        input.pop_front();
        if (in.kind == Input::Kind::Place || in.kind == Input::Kind::Move) {
            const LogicalPoint at = logical(in.x, in.y);
            in.x = at.x;
            in.y = at.y;
            // After a jump a move only says where the pointer now is.
            if (in.kind == Input::Kind::Move && m_rebase_due)
                sink.take(Input{.kind = Input::Kind::Place, .x = at.x, .y = at.y});
            m_rebase_due = false;
        }
        sink.take(in);
    }
}

// --- The picture ------------------------------------------------------------------

void WaylandWindow::commit(View& view, ShmBuffer& buffer, std::span<const Rect> areas) {
    // How the buffers are brought to the surface's size changes with the first buffer of
    // the new size, never before: a buffer that does not fit its scale is an error.
    if (view.applied != view.layout) {
        const BufferLayout& l = view.layout;
        wl_surface_set_buffer_scale(view.surface, l.buffer_scale);
        if (l.viewport && view.viewport == nullptr) {
            view.viewport = wp_viewporter_get_viewport(m_wl->viewporter(), view.surface);
        }
        if (l.viewport) wp_viewport_set_destination(view.viewport, view.width, view.height);
        if (!l.viewport && view.viewport != nullptr) {
            wp_viewport_destroy(view.viewport);
            view.viewport = nullptr;
        }
        view.applied = l;
    }
    wl_surface_attach(view.surface, buffer.buffer(), 0, 0);
    for (const Rect& changed : areas) {
        if (view.layout.viewport && m_wl->compositor_version() < 4) {
            // Stretched: the surface's units are not a whole number of pixels.
            wl_surface_damage(view.surface, 0, 0, view.width, view.height);
        } else if (m_wl->compositor_version() >= 4) {
            wl_surface_damage_buffer(view.surface, changed.x, changed.y, changed.width, changed.height);
        } else {
            // In the surface's own coordinates, rounded outwards.
            const int s = view.layout.buffer_scale;
            const int x0 = changed.x / s, y0 = changed.y / s;
            const int x1 = (changed.right() + s - 1) / s, y1 = (changed.bottom() + s - 1) / s;
            wl_surface_damage(view.surface, x0, y0, x1 - x0, y1 - y0);
        }
    }
    // Only the answer to the latest commit counts.
    static const wl_callback_listener frame_listener{.done = &WaylandWindow::frame_done};
    if (view.frame != nullptr) wl_callback_destroy(view.frame);
    view.frame = wl_surface_frame(view.surface);
    wl_callback_add_listener(view.frame, &frame_listener, &view);
    wl_surface_commit(view.surface);
    const double now = monotonic_now();
    view.pace.committed(now);
    buffer.attached(now);
    view.commit_due = false;
}

bool WaylandWindow::may_commit(const View& view) {
    return view.pace.decide(monotonic_now()) != CommitPace::Decision::Gather;
}

double WaylandWindow::gathered_due() const {
    double due = std::numeric_limits<double>::infinity();
    for (const auto& view : m_views) {
        if (!view->configured || !view->pace.waiting()) continue;
        const bool gathered =
            view->canvas ? m_presenter.has_changes() : view->shown != m_presenter.background();
        if (gathered) due = std::min(due, view->pace.forced_at());
    }
    for (const auto& view : m_views) {
        // A push held back by a buffer the compositor still has goes once that is late.
        const ShmBuffer* current = view->buffers.current();
        if (view->configured && view->canvas && m_presenter.has_changes() && current != nullptr &&
            view->buffers.free_buffer() == nullptr) {
            due = std::min(due, current->attached_at() + kReleaseLate);
        }
    }
    return due;
}

void WaylandWindow::push_canvas(View& view) {
    if (!view.configured || !m_presenter.attached()) return;
    // Until then the presenter keeps the calls, and draws and merges their areas as
    // one change at the commit.
    if (!m_presenter.has_changes() || !may_commit(view)) return;
    ShmBuffer* target = free_buffer(view);
    // All held: what was drawn stays with the presenter until the next push.
    if (target == nullptr || !m_open) return;
    ShmBuffer* drawn = view.buffers.current();
    if (target != drawn) {
        // Brought up to date from the buffer drawn in last, and drawn in from now on.
        target->copy(*drawn, target->stale);
        target->stale = {};
        view.buffers.make_current(*target);
        if (!m_presenter.move_to(target->pixels())) {
            fail("cannot draw in the show's second picture");
            return;
        }
    }
    // Each changed area is damage of its own, so the compositor copies only those.
    const std::span<const Rect> areas = m_presenter.take_changed_areas();
    if (areas.empty()) return;
    commit(view, *target, areas);
    Rect changed;
    for (const Rect& r : areas) changed = bounding_box(changed, r);
    view.buffers.changed_in_current(changed);
}

void WaylandWindow::push_background(View& view) {
    if (!view.configured) return;
    const Rgb colour = m_presenter.background();
    if (view.shown != colour && may_commit(view)) {
        ShmBuffer* b = free_buffer(view);
        if (b == nullptr) return;
        b->fill(0xff000000u | colour);  // the unused byte opaque, as in the canvas
        const Rect whole{0, 0, b->width(), b->height()};
        commit(view, *b, {&whole, 1});
        view.buffers.make_current(*b);
        view.shown = colour;
    }
    // The colour changes once a pass: a buffer the compositor let go of is not kept.
    view.buffers.drop_spare();
}

void WaylandWindow::push() {
    if (!m_open || !m_shown) return;
    // The compositor's word on the buffers, recorded; what else came is acted on at the
    // next step of the pump.
    if (!fetch()) return;
    // A configure of the same size is answered at once, with the picture on the screen:
    // a compositor may hold on to our buffers until it has the answer.
    for (const auto& view : m_views) {
        const ShmBuffer* shown = view->buffers.current();
        if (view->commit_due && shown != nullptr && shown->held()) {
            wl_surface_commit(view->surface);
            view->commit_due = false;
        }
    }
    const double unused_since = monotonic_now() - kSpareIdle;
    for (const auto& view : m_views) {
        if (view->canvas) {
            push_canvas(*view);
            view->buffers.drop_unused_since(unused_since);
        } else {
            push_background(*view);
        }
        if (!m_open) return;
        // An acknowledged configure goes with a commit, even of the same picture.
        if (view->commit_due && view->configured) {
            wl_surface_commit(view->surface);
            view->commit_due = false;
        }
    }
    m_refitted = false;
    if (!m_wl->flush()) connection_broke();
}

// --- Events and waits -------------------------------------------------------------

bool WaylandWindow::poll(InputSink& sink) {
    if (m_open && EndSignals::received()) m_open = false;
    if (!pump_step()) return false;
    handle_input(sink);
    return m_open && m_refitted;
}

bool WaylandWindow::wait(double deadline, Wait which) {
    if (!m_open) return true;
    if (which != Wait::TimeOut) {
        // The pumps push what was gathered once the compositor answers; what it leaves
        // unanswered too long is pushed when due.
        const double due = gathered_due();
        const bool forcing = due < deadline && due > m_forced_for;
        if (forcing && monotonic_now() >= due) {
            m_forced_for = due;
            push();
            return true;
        }
        m_wl->flush();
        wait_display_or_end(m_wl->fd(), forcing ? due : deadline);
        return true;
    }
    // While a seat may gain a device, what the compositor sends is read at once, though
    // no input is handed over: a new keyboard is bound while the show sleeps, so that
    // the first key typed on it is not sent to a client with no keyboard yet. Seats that
    // have both cost the short waits nothing. Changes gathered before the wait go out
    // when the compositor has left them unanswered too long, the wait keeping its end.
    const double watch_until = deadline - kWatchMargin;
    double pushed_for = -std::numeric_limits<double>::infinity();
    while (m_open && monotonic_now() < watch_until) {
        const double due = gathered_due();
        const bool watch = m_wl->devices_may_come();
        // A push that could not commit (every buffer held) is not tried again at once.
        if ((!watch && due >= watch_until) || due <= pushed_for) break;
        const double until = std::min(watch_until, due);
        if (watch) {
            if (wait_display_or_end(m_wl->fd(), until)) {
                if (EndSignals::received() || !fetch() || !m_wl->flush()) break;
                continue;
            }
        } else if (!sleep_until_monotonic(until, EndSignals::received)) {
            break;
        }
        if (until < due) continue;
        pushed_for = due;
        push();
    }
    if (m_open && !sleep_until_monotonic(deadline, EndSignals::received)) close();
    return true;
}

}  // namespace dizirar8
