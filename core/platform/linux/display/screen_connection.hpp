// The screen side of X: one XCB connection to the display named by $DISPLAY,
// its screen and root, shared by the display listing and the screen grabbers.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "core/platform/display.hpp"

namespace norvale::platform::x11 {

// A reply of an XCB request, freed with free().
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

class ScreenConnection {
public:
    static Result<std::shared_ptr<ScreenConnection>> open();
    ~ScreenConnection();
    ScreenConnection(const ScreenConnection&) = delete;
    ScreenConnection& operator=(const ScreenConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

private:
    ScreenConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

// The active outputs in the server's order (outputs with a CRTC, their CRTC
// rectangle and the RandR primary flag; the (0, 0) rule when no output is
// marked primary), or the whole screen when RandR lists none.
std::vector<DisplayEntry> active_displays(ScreenConnection& x);

// The entry the monitor names: same monitor_id, else same origin.
const DisplayEntry* entry_for(const std::vector<DisplayEntry>& entries, const MonitorInfo& monitor);

// Whether the picture format of the root is 32-bit little-endian BGRX, the
// only one the grabbers copy.
bool root_is_bgrx(const ScreenConnection& x);

}  // namespace norvale::platform::x11
