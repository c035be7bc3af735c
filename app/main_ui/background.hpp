// The main window's background loop: one task on the window's runtime
// between the host side's events and the window. It keeps the overlay's
// state (the incoming sessions' file copies, whether this computer's sound
// or microphone is shared) and feeds the overlay writer, raises the window
// when a viewer asks for approval, and forwards every event to the window,
// even while the window is hidden or not yet built.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/overlay/writer.hpp"
#include "core/host/host_event.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::main_ui {

struct SessionAudio {
    bool sound = false;
    bool microphone = false;
};
using AudioBySession = std::map<std::uint64_t, SessionAudio>;

// Whether any session shares this computer's sound, and any its microphone.
SessionAudio combined_audio(const AudioBySession& audio);

struct BackgroundParts {
    rt::mpsc::Receiver<host::HostEvent> events;        // the host side's
    rt::mpsc::UnboundedSender<host::HostEvent> relay;  // to the window's frame
    std::unique_ptr<overlay::OverlayWriter> overlay;
    std::function<void()> raise_window;  // brings the main window to the front
    std::function<void()> repaint;       // asks the window for a frame, if there is one
    // How often silent copies are looked for; the first look comes at once.
    std::chrono::milliseconds tick{1000};
};

// Runs until the host side's channel closes or the window's end of the relay
// is gone; dropping the overlay writer then lets a running overlay end.
rt::awaitable<void> main_ui_background_task(BackgroundParts parts);

}  // namespace norvale::main_ui
