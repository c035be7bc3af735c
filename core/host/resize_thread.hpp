// The session's resize thread: fits the mode of the display being shown to
// the viewer's window and puts the display's own mode back afterwards.
#pragma once

#include <cstdint>
#include <memory>

#include "core/host/host_event.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// The viewer's window in logical pixels; a zero side asks for the display's
// own mode back.
struct ResizeRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using ResizeSender = rt::mpsc::UnboundedSender<ResizeRequest>;

// Body of the resize thread. Only the last request of a burst is applied,
// once 250 ms pass without another. Sizes stay within the display's mode
// before the first change; moving to another display puts the first one
// back. A failed change is logged each time and reaches the viewer as one
// `Notice` per thread. When every sender is gone the changed display is put
// back and the thread ends.
void resize_thread(rt::mpsc::Receiver<ResizeRequest> requests, std::shared_ptr<CurrentDisplay> display,
                   HostMsgSender messages);

// Starts `resize_thread` on the detached thread "norvale-resize" and returns
// its channel.
ResizeSender spawn_resize_thread(std::shared_ptr<CurrentDisplay> display, HostMsgSender messages);

}  // namespace norvale::host
