// Test support: a private Xvfb for one test and a client that paints on it.
#pragma once

#include <sys/types.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// A client whose one window covers the screen of $DISPLAY and is painted with
// filled rectangles.
class ScreenPainter {
public:
    explicit ScreenPainter(std::uint32_t background_rgb = 0x000000);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    void fill(std::uint32_t rgb, std::span<const xcb_rectangle_t> rects);
    // Returns once the server has done everything asked so far.
    void sync();

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace norvale::testing
