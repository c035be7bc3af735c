// The session's resize thread: fits the mode of the display being shown to
// the viewer's window and puts the display's own mode back afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.hpp"
#include "core/host/host_event.hpp"
#include "core/platform/display.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// The viewer's window in logical pixels; a zero side asks for the display's
// own mode back.
struct ResizeRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using ResizeSender = rt::mpsc::UnboundedSender<ResizeRequest>;

// How display modes are fitted and put back; the platform's unless a test
// gives its own.
struct DisplayModes {
    std::function<Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>>(
        const platform::MonitorInfo&, std::uint32_t, std::uint32_t, const platform::MonitorInfo&)>
        fit = platform::fit_display_mode;
    std::function<void(const platform::MonitorInfo&)> restore = platform::restore_display_mode;
};

// Body of the resize thread. Only the last request of a burst is applied,
// once 250 ms pass without another. Sizes stay within the display's mode
// before the first change; moving to another display puts the first one
// back. A failed change is logged each time and reaches the viewer as one
// `Notice` per thread. When every sender is gone the changed display is put
// back and the thread ends.
void resize_thread(rt::mpsc::Receiver<ResizeRequest> requests, std::shared_ptr<CurrentDisplay> display,
                   HostMsgSender messages, DisplayModes modes);

// Starts `resize_thread` on the detached thread "norvale-resize" and returns
// its channel.
ResizeSender spawn_resize_thread(std::shared_ptr<CurrentDisplay> display, HostMsgSender messages,
                                 DisplayModes modes = {});

}  // namespace norvale::host
