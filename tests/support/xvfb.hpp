// Test support: a private Xvfb for one test and a client that paints on it.
#pragma once

#include <sys/types.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace norvale::testing {

// An Xvfb started with -displayfd, so the server picks a free display itself;
// $DISPLAY points at it while the object lives. Killed at the end.
class XvfbServer {
public:
    // `extra` holds further arguments, e.g. {"-extension", "MIT-SHM"} to turn
    // shared memory off.
    explicit XvfbServer(const std::string& screen = "1920x1080x24", std::vector<std::string> extra = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> saved_display_;
};

// One key or button event the painting client's window received.
struct RecordedInput {
    enum class Kind : std::uint8_t { key_press, key_release, button_press, button_release };
    Kind kind = Kind::key_press;
    // A key's keysym without modifiers ("a" is 0x61, Tab 0xff09), or the
    // button's number (4 is a wheel notch up).
    std::uint32_t detail = 0;
    friend bool operator==(const RecordedInput&, const RecordedInput&) = default;
};

// A client whose one window covers the screen of $DISPLAY and is painted with
// filled rectangles; on demand it takes the keyboard focus and records the
// keys and buttons that reach it.
class ScreenPainter {
public:
    explicit ScreenPainter(std::uint32_t background_rgb = 0x000000);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    void fill(std::uint32_t rgb, std::span<const xcb_rectangle_t> rects);
    // Returns once the server has done everything asked so far.
    void sync();

    // From now on the window has the keyboard focus and records its key
    // presses and releases and its button presses and releases.
    void record_input();
    // What was recorded so far, in order.
    std::vector<RecordedInput> recorded() const;
    // Whether the server holds any key of its keyboard down.
    bool any_key_down() const;

private:
    void read_events();

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    // keysyms_per_keycode keysyms for each keycode from min_keycode on.
    std::vector<std::uint32_t> keysyms_;
    std::uint8_t min_keycode_ = 0;
    std::uint8_t keysyms_per_keycode_ = 0;
    mutable std::mutex lock_;
    std::vector<RecordedInput> recorded_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace norvale::testing
