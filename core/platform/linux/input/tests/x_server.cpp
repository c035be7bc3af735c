#include "core/platform/linux/input/tests/x_server.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "base/text.hpp"

namespace norvale::platform::testing {

RecordingWindow::RecordingWindow(const std::string& display) {
    // An empty name would mean $DISPLAY: never record on a server the test did not start.
    if (display.empty()) throw std::runtime_error("no test X server");
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("no X connection");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    // Focus can only go to a viewable window: wait for the map first.
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(c_);
        if (!event) throw std::runtime_error("X connection lost");
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) break;
    }
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    reader_ = std::thread([this] { record(); });
}

RecordingWindow::~RecordingWindow() {
    // A client message to ourselves ends the reader.
    xcb_client_message_event_t stop{};
    stop.response_type = XCB_CLIENT_MESSAGE;
    stop.format = 32;
    stop.window = window_;
    xcb_send_event(c_, false, window_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&stop));
    xcb_flush(c_);
    reader_.join();
    xcb_disconnect(c_);
}

std::uint32_t RecordingWindow::lookup(std::uint8_t keycode, bool shifted) {
    auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, keycode, 1), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const std::uint32_t keysym = reply->keysyms_per_keycode > 1 && shifted && syms[1] ? syms[1] : syms[0];
    std::free(reply);
    return keysym;
}

std::uint32_t RecordingWindow::keysym_of(std::uint8_t keycode) { return lookup(keycode, false); }

std::size_t RecordingWindow::unbound_keycodes() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    std::size_t unbound = 0;
    for (unsigned i = 0; i < count; ++i) {
        bool any = false;
        for (unsigned k = 0; k < reply->keysyms_per_keycode; ++k) any |= syms[i * reply->keysyms_per_keycode + k] != 0;
        unbound += any ? 0 : 1;
    }
    std::free(reply);
    return unbound;
}

void RecordingWindow::record() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
        const std::uint8_t type = event->response_type & 0x7f;
        Received got{};
        got.type = type;
        bool keep = true;
        switch (type) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                got = {type,        key->detail, key->state,
                       key->root_x, key->root_y, lookup(key->detail, (key->state & XCB_MOD_MASK_SHIFT) != 0)};
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY: {
                const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                got = {type, button->detail, button->state, button->root_x, button->root_y, 0};
                break;
            }
            case XCB_CLIENT_MESSAGE: std::free(event); return;
            default: keep = false;
        }
        std::free(event);
        if (!keep) continue;
        std::lock_guard lock(mutex_);
        events_.push_back(got);
        arrived_.notify_all();
    }
}

std::vector<Received> RecordingWindow::take(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return std::exchange(events_, {});
}

std::string typed_text(const std::vector<Received>& events) {
    std::string out;
    for (const auto& e : events) {
        const bool modifier = e.keysym >= 0xffe1 && e.keysym <= 0xffee;
        if (e.type != XCB_KEY_PRESS || modifier) continue;
        if (e.keysym == 0xff0d) {
            out += '\n';
        } else if (e.keysym == 0xff09) {
            out += '\t';
        } else if (e.keysym >= 0x01000000) {
            text::append_utf8(out, static_cast<char32_t>(e.keysym - 0x01000000));
        } else if (e.keysym < 0x100) {
            text::append_utf8(out, static_cast<char32_t>(e.keysym));
        } else {
            out += '?';
        }
    }
    return out;
}

}  // namespace norvale::platform::testing
