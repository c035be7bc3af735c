// Pasting local files on the remote screen: which keys make the paste
// shortcut on the host, and the task that types it once the files lie on
// the host's clipboard.
#pragma once

#include <array>
#include <optional>

#include "core/viewer/video.hpp"
#include "proto/keys.hpp"
#include "proto/session.hpp"
#include "rt/asio.hpp"

namespace norvale::viewer {

// The two modifiers that, held with V, paste on a host of `os`: the Meta
// keys on macOS, the Control keys elsewhere; left first.
std::array<proto::KeyCode, 2> paste_modifiers(proto::Platform os);

// After 400 ms types V with `modifier` on the host: when the user still
// holds a paste modifier (`held_modifier`), only V down and up, so that the
// user's own release reaches the host as usual; otherwise the modifier is
// pressed around V and released again. All keys go, in order, into
// `messages`; a closed channel drops them.
rt::awaitable<void> paste_shortcut_task(ViewerMsgSender messages, std::optional<proto::KeyCode> held_modifier,
                                        proto::KeyCode modifier);

}  // namespace norvale::viewer
