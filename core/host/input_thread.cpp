#include "core/host/input_thread.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/overloaded.hpp"
#include "core/host/threads.hpp"

namespace norvale::host {
namespace {

void run_system_action(platform::PlatformInput& injector, proto::SystemAction action) {
    switch (action) {
        case proto::SystemAction::SecureAttention: injector.send_ctrl_alt_del(); break;
        case proto::SystemAction::LockScreen: {
            const Result<void> locked = injector.lock_workstation();
            (void)locked;  // the viewer is not told; its screen shows the result
            break;
        }
        case proto::SystemAction::Restart: break;
    }
}

void handle(platform::PlatformInput& injector, InputCommand command, const platform::DisplayRect& rect) {
    std::visit(
        Overloaded{
            [&](input_command::Event& e) { injector.inject_event(platform_input_event(std::move(e.event)), rect); },
            [&](const input_command::System& s) { run_system_action(injector, s.action); },
            [&](const input_command::ReleaseAll&) { injector.release_all_inputs(rect); },
        },
        command);
}

}  // namespace

platform::InputEvent platform_input_event(proto::InputEvent event) {
    namespace in = proto::input;
    return std::visit(Overloaded{
                          [](const in::PointerMove& m) -> platform::InputEvent {
                              return platform::PointerMove{m.x, m.y};
                          },
                          [](const in::Button& b) -> platform::InputEvent {
                              return platform::Button{static_cast<std::uint8_t>(b.button), b.pressed, b.x, b.y};
                          },
                          [](const in::Scroll& s) -> platform::InputEvent {
                              return platform::Scroll{s.horizontal, s.vertical};
                          },
                          [](const in::Key& k) -> platform::InputEvent {
                              return platform::Key{static_cast<std::uint8_t>(k.key), k.pressed};
                          },
                          [](in::Text& t) -> platform::InputEvent { return platform::Text{std::move(t.text)}; },
                          [](const in::ReleaseHeld&) -> platform::InputEvent { return platform::ReleaseAll{}; },
                      },
                      event);
}

platform::DisplayRect display_rect(const platform::MonitorInfo& display) {
    return {.left = display.left, .top = display.top, .width = display.width, .height = display.height};
}

void input_thread(rt::mpsc::Receiver<InputCommand> commands, std::shared_ptr<CurrentDisplay> display,
                  HostMsgSender messages, const InjectorFactory& make_injector) {
    const std::unique_ptr<platform::PlatformInput> injector = make_injector();
    while (std::optional<InputCommand> command = commands.blocking_recv()) {
        handle(*injector, std::move(*command), display_rect(display->get()));
        if (std::optional<std::string> notice = injector->take_input_notice()) {
            messages.send(proto::host_msg::Notice{std::move(*notice)});
        }
    }
    injector->release_all_inputs(display_rect(display->get()));
}

InputSender spawn_input_thread(std::shared_ptr<CurrentDisplay> display, HostMsgSender messages,
                               InjectorFactory make_injector) {
    return spawn_fed_session_thread<InputCommand>("norvale-input", "giriş iş parçacığı", &input_thread,
                                                  std::move(display), std::move(messages), std::move(make_injector));
}

}  // namespace norvale::host
