#include "core/viewer/paste.hpp"

#include <chrono>

#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

constexpr std::chrono::milliseconds shortcut_delay{400};

void send_key(const ViewerMsgSender& messages, proto::KeyCode key, bool pressed) {
    messages.send(proto::viewer_msg::Input{proto::input::Key{.key = key, .pressed = pressed}});
}

}  // namespace

std::array<proto::KeyCode, 2> paste_modifiers(proto::Platform os) {
    if (os == proto::Platform::MacOs) return {proto::KeyCode::MetaLeft, proto::KeyCode::MetaRight};
    return {proto::KeyCode::ControlLeft, proto::KeyCode::ControlRight};
}

rt::awaitable<void> paste_shortcut_task(ViewerMsgSender messages, std::optional<proto::KeyCode> held_modifier,
                                        proto::KeyCode modifier) {
    co_await rt::sleep(shortcut_delay);
    if (!held_modifier) send_key(messages, modifier, true);
    send_key(messages, proto::KeyCode::V, true);
    send_key(messages, proto::KeyCode::V, false);
    if (!held_modifier) send_key(messages, modifier, false);
}

}  // namespace norvale::viewer
