// The X11 idle source (see x11_source.h).
#include "x11_source.h"

#include <xcb/screensaver.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace dizirar8::idle {

struct X11Source::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::string display;
    std::uint8_t sync_first_event = 0;
    xcb_sync_counter_t idle_counter = 0;
    xcb_sync_alarm_t alarm = 0;
    Milliseconds timeout{};
    // Which crossing the alarm waits for: the timeout, or the first input after it.
    bool waiting_for_idle = true;
    // The idle time the alarm waits for: the timeout, or a little past the server's
    // own timeout (see idle_decidable_at).
    std::int64_t idle_ms = 0;
    std::vector<Edge> edges;
};

namespace {

// How long past the server's own timeout its screen saver may take to come on.
constexpr std::int64_t k_suspend_margin_ms = 1000;

xcb_sync_int64_t to_int64(std::int64_t value) {
    return xcb_sync_int64_t{static_cast<std::int32_t>(value >> 32), static_cast<std::uint32_t>(value)};
}

// The server's idle counter: milliseconds since the last input, set back to 0 by
// input, by XResetScreenSaver and when the last XScreenSaverSuspend ends.
std::optional<xcb_sync_counter_t> find_idle_counter(xcb_connection_t* c) {
    xcb_sync_list_system_counters_reply_t* reply =
        xcb_sync_list_system_counters_reply(c, xcb_sync_list_system_counters(c), nullptr);
    if (reply == nullptr) return std::nullopt;
    // Read by hand: each entry is padded to four bytes, which xcb's iterator over
    // them does not step over.
    const auto* at =
        reinterpret_cast<const std::uint8_t*>(xcb_sync_list_system_counters_counters_iterator(reply).data);
    const std::uint8_t* end =
        reinterpret_cast<const std::uint8_t*>(reply) + 32 + std::size_t{reply->length} * 4;
    constexpr std::size_t k_head = 14;  // counter (4), resolution (8), name length (2)
    std::optional<xcb_sync_counter_t> found;
    for (std::uint32_t i = 0; i < reply->counters_len && at + k_head <= end; ++i) {
        xcb_sync_counter_t counter = 0;
        std::uint16_t name_length = 0;
        std::memcpy(&counter, at, sizeof counter);
        std::memcpy(&name_length, at + 12, sizeof name_length);
        if (at + k_head + name_length > end) break;
        const std::string_view name(reinterpret_cast<const char*>(at + k_head), name_length);
        if (name == "IDLETIME") found = counter;
        at += (k_head + name_length + 3) & ~std::size_t{3};
    }
    std::free(reply);
    return found;
}

}  // namespace

X11Source::X11Source(std::unique_ptr<State> state) : m(std::move(state)) {}

X11Source::~X11Source() {
    if (m->alarm != 0) xcb_sync_destroy_alarm(m->connection, m->alarm);
    xcb_disconnect(m->connection);
}

std::unique_ptr<X11Source> X11Source::connect(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        why = "DISPLAY is not set";
        return nullptr;
    }
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        why = std::string("cannot open the X display ") + display;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->connection = c;
    state->display = display;
    auto source = std::unique_ptr<X11Source>(new X11Source(std::move(state)));

    xcb_prefetch_extension_data(c, &xcb_screensaver_id);
    xcb_prefetch_extension_data(c, &xcb_sync_id);
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(c, &xcb_screensaver_id);
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(c, &xcb_sync_id);
    if (saver == nullptr || !saver->present || sync == nullptr || !sync->present) {
        why = std::string("the X display ") + display + " lacks MIT-SCREEN-SAVER or SYNC";
        return nullptr;
    }
    source->m->sync_first_event = sync->first_event;
    std::free(xcb_screensaver_query_version_reply(
        c, xcb_screensaver_query_version(c, XCB_SCREENSAVER_MAJOR_VERSION, XCB_SCREENSAVER_MINOR_VERSION),
        nullptr));
    auto* init = xcb_sync_initialize_reply(
        c, xcb_sync_initialize(c, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr);
    if (init == nullptr) {
        why = std::string("the X display ") + display + " refuses SYNC";
        return nullptr;
    }
    std::free(init);
    const auto counter = find_idle_counter(c);
    if (!counter) {
        why = std::string("the X display ") + display + " has no IDLETIME counter";
        return nullptr;
    }
    source->m->idle_counter = *counter;
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        why = std::string("the X display ") + display + " has no screen " + std::to_string(screen_number);
        return nullptr;
    }
    source->m->root = screens.data->root;
    return source;
}

std::optional<std::string> X11Source::start(Milliseconds timeout) {
    m->timeout = timeout;
    m->alarm = xcb_generate_id(m->connection);
    // A comparison, not a transition: an alarm set after its crossing fires at once.
    xcb_sync_create_alarm_value_list_t values{};
    values.counter = m->idle_counter;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = to_int64(timeout.count());
    values.testType = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
    values.delta = to_int64(0);
    values.events = 1;
    const xcb_void_cookie_t cookie =
        xcb_sync_create_alarm_aux_checked(m->connection, m->alarm,
                                          XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                              XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
                                          &values);
    if (xcb_generic_error_t* error = xcb_request_check(m->connection, cookie)) {
        std::free(error);
        m->alarm = 0;
        return "the X server refused an idle alarm";
    }
    m->waiting_for_idle = true;
    m->idle_ms = timeout.count();
    return std::nullopt;
}

void X11Source::arm(bool for_idle, std::int64_t idle_ms) {
    m->waiting_for_idle = for_idle;
    if (for_idle) m->idle_ms = idle_ms;
    // The first input after the idle time sets the counter back below it: nothing else
    // does while the user is away.
    xcb_sync_change_alarm_value_list_t values{};
    values.value = to_int64(for_idle ? m->idle_ms : m->idle_ms - 1);
    values.testType =
        for_idle ? XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON : XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON;
    values.events = 1;
    xcb_sync_change_alarm_aux(m->connection, m->alarm,
                              XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_EVENTS, &values);
}

std::optional<std::int64_t> X11Source::server_timeout_ms() {
    auto* reply = xcb_get_screen_saver_reply(m->connection, xcb_get_screen_saver(m->connection), nullptr);
    if (reply == nullptr) return std::nullopt;
    const std::int64_t ms = std::int64_t{reply->timeout} * 1000;
    std::free(reply);
    if (ms <= 0) return std::nullopt;
    return ms;
}

std::int64_t X11Source::idle_decidable_at() {
    // XScreenSaverSuspend shows to other clients only as the server's own screen saver
    // not coming on at its timeout. Where that timeout is not past the watcher's, the
    // watcher waits until it is, by a margin, to see whether the server's saver came.
    const auto server = server_timeout_ms();
    if (!server || *server > m->timeout.count()) return m->timeout.count();
    return std::max<std::int64_t>(m->timeout.count(), *server + k_suspend_margin_ms);
}

int X11Source::fd() const {
    return xcb_get_file_descriptor(m->connection);
}

std::optional<std::string> X11Source::prepare() {
    take_events(false);
    if (xcb_flush(m->connection) <= 0 || xcb_connection_has_error(m->connection) != 0) {
        return "lost the X display " + m->display;
    }
    return std::nullopt;
}

bool X11Source::has_pending() const {
    return !m->edges.empty();
}

void X11Source::take_events(bool read_socket) {
    for (;;) {
        xcb_generic_event_t* event =
            read_socket ? xcb_poll_for_event(m->connection) : xcb_poll_for_queued_event(m->connection);
        if (event == nullptr) break;
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == m->sync_first_event + XCB_SYNC_ALARM_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event);
            // Only an alarm that fired: changing it reports its new state too.
            if (notify->alarm == m->alarm && notify->state == XCB_SYNC_ALARMSTATE_INACTIVE) {
                if (m->waiting_for_idle) {
                    const std::int64_t idle =
                        (std::int64_t{notify->counter_value.hi} << 32) | notify->counter_value.lo;
                    const std::int64_t decidable = idle_decidable_at();
                    if (idle < decidable) {
                        arm(true, decidable);
                    } else {
                        m->edges.push_back(Edge::Idle);
                        arm(false, m->idle_ms);
                    }
                } else {
                    m->edges.push_back(Edge::Active);
                    arm(true, m->timeout.count());
                }
            }
        }
        std::free(event);
    }
}

std::optional<std::string> X11Source::dispatch(bool readable, std::vector<Edge>& edges) {
    take_events(readable);
    edges.insert(edges.end(), m->edges.begin(), m->edges.end());
    m->edges.clear();
    if (xcb_connection_has_error(m->connection) != 0) return "lost the X display " + m->display;
    return std::nullopt;
}

std::optional<std::string> X11Source::held() {
    const auto server = server_timeout_ms();
    auto* info = xcb_screensaver_query_info_reply(
        m->connection, xcb_screensaver_query_info(m->connection, m->root), nullptr);
    if (info == nullptr || !server) {
        std::free(info);
        return std::nullopt;
    }
    // Past its timeout and still off: a client suspended it.
    const bool suspended = info->state == XCB_SCREENSAVER_STATE_OFF &&
                           std::int64_t{info->ms_since_user_input} >= *server + k_suspend_margin_ms;
    std::free(info);
    if (suspended) return std::string("a program suspended the X screen saver");
    return std::nullopt;
}

std::string X11Source::where() const {
    return "X display " + m->display;
}

}  // namespace dizirar8::idle
