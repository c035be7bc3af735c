// A window on a test X server that records the input it receives.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvale::platform::testing {

struct Received {
    std::uint8_t type = 0;  // XCB_KEY_PRESS, XCB_BUTTON_RELEASE, XCB_MOTION_NOTIFY, ...
    std::uint8_t detail = 0;
    std::uint16_t state = 0;
    std::int16_t x = 0;  // root coordinates
    std::int16_t y = 0;
    std::uint32_t keysym = 0;  // keys: the keysym the keycode carried when it arrived
};

class RecordingWindow {
public:
    explicit RecordingWindow(const std::string& display);
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    // Waits (10 s at most) until `count` events have arrived, then takes them
    // all out.
    std::vector<Received> take(std::size_t count);
    // The keysyms of a keyboard mapping column 0 for `keycode`, as the server has it now.
    std::uint32_t keysym_of(std::uint8_t keycode);
    // How many keycodes have no keysym at all.
    std::size_t unbound_keycodes();

private:
    void record();
    std::uint32_t lookup(std::uint8_t keycode, bool shifted);

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Received> events_;
    std::thread reader_;
};

// Text from the keysyms of the key presses among `events` (Return as "\n").
std::string typed_text(const std::vector<Received>& events);

}  // namespace norvale::platform::testing
