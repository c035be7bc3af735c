// The session's input thread: injects the viewer's keyboard and mouse input
// on the display being shown and carries out its remote actions, so that no
// blocking system call runs on the runtime.
#pragma once

#include <functional>
#include <memory>
#include <variant>

#include "core/host/host_event.hpp"
#include "core/platform/input.hpp"
#include "proto/session.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

namespace input_command {
struct Event {
    proto::InputEvent event;
};
// SecureAttention sends Ctrl+Alt+Del, LockScreen locks the session; any other
// action (Restart is the receive loop's own) does nothing.
struct System {
    proto::SystemAction action = proto::SystemAction::SecureAttention;
};
// Lets go of every key and button held; the thread goes on.
struct ReleaseAll {};
}  // namespace input_command

using InputCommand = std::variant<input_command::Event, input_command::System, input_command::ReleaseAll>;
using InputSender = rt::mpsc::UnboundedSender<InputCommand>;

// Makes the injector, on the thread that will use it.
using InjectorFactory = std::function<std::unique_ptr<platform::PlatformInput>()>;

// The platform's form of a viewer's input event.
platform::InputEvent platform_input_event(proto::InputEvent event);

// The rectangle input is mapped onto.
platform::DisplayRect display_rect(const platform::MonitorInfo& display);

// Body of the input thread: creates the injector, then handles each command
// with the display read afresh from `display`, and queues the injector's
// notice about refused input, when it left one, as `Notice` after the
// command. When every sender is gone it lets go of all held input and ends.
void input_thread(rt::mpsc::Receiver<InputCommand> commands, std::shared_ptr<CurrentDisplay> display,
                  HostMsgSender messages, const InjectorFactory& make_injector);

// Starts `input_thread` on the detached thread "norvale-input" and returns
// its channel; the thread ends once every copy of the sender is gone.
InputSender spawn_input_thread(std::shared_ptr<CurrentDisplay> display, HostMsgSender messages,
                               InjectorFactory make_injector = platform::input_injector_new);

}  // namespace norvale::host
