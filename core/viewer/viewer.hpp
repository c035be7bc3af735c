// Starting a viewer session: what the viewer window and the diagnostic
// connection call, and the handle they keep.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "proto/belge.hpp"
#include "proto/session.hpp"
#include "rt/asio.hpp"

namespace norvale::viewer {

class ViewerServices;

// The options of one connection.
struct ViewerOptions {
    // Absent when the user typed nothing; never an empty text.
    std::optional<std::string> password;
    // The institution support-access document to present to the host.
    std::optional<proto::ErisimBelgesi> support_document;
    // Asked for with `StartVideo`.
    proto::VideoSettings video;
    float audio_level = 1.0F;
    bool share_clipboard = false;
    // Turn the host's sound on by itself once the session allows it.
    bool play_audio = false;
    // Go on with a host whose certificate differs from the one stored for
    // the target, and store the new one (the diagnostic connection's switch).
    bool accept_changed_key = false;
    // The one changed key the user has seen and trusted: a host presenting
    // exactly this fingerprint goes on as with `accept_changed_key`; any
    // other changed key is still refused.
    std::optional<std::string> trusted_fingerprint;
};

// What one session starts from, passed down whole from start_viewer to its
// phases: `home` is the data directory whose known devices, device key and
// session log the session uses, the settings are the session's own copy, `services` supplies the
// ID road and the clipboard, file and audio features (none: the session has
// none of them).
struct ViewerStart {
    config::DataDir home;
    config::Config settings;
    config::ConnectTarget target;
    ViewerOptions options;
    std::shared_ptr<const ViewerServices> services;
};

// What the caller keeps of a running session. Dropping `commands` ends the
// session like `Disconnect`; dropping `events` makes later events go
// nowhere.
struct ViewerHandle {
    CommandSender commands;
    std::shared_ptr<ViewerShared> shared;
    EventReceiver events;
};

// Starts one outgoing session on `runtime` and returns at once; it never
// fails. Everything that can fail arrives as events, the last always
// `Ended`, with the ConnectStage it stopped at when it never connected. `settings` is the session's own copy. A host
// that refuses this viewer's protocol version is tried once more with the older protocol. `services` supplies the ID
// road and the clipboard, file and audio features; without it the session has none of them.
ViewerHandle start_viewer(rt::Executor runtime, config::DataDir home, config::Config settings,
                          config::ConnectTarget target, ViewerOptions options, Repaint repaint,
                          std::shared_ptr<const ViewerServices> services = nullptr);

// Both drop the command silently once the session has ended.
void send_viewer_command(const CommandSender& commands, ViewerCommand command);
void send_viewer_input(const CommandSender& commands, proto::InputEvent event);

}  // namespace norvale::viewer
