// What the receive loop does with an allowed viewer message that neither
// ends nor holds it: a plain plan of actions, decided from the message and
// the session's facts, which the loop hands to the session's threads, tasks
// and features in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/gunluk/session_file_log.hpp"
#include "proto/session.hpp"

namespace norvale::host {

// What the plan is decided from, as the session stands when the message
// arrives.
struct MessageFacts {
    proto::SessionPerms perms;
    bool allow_resize = false;  // the setting when the session started
    bool system_sound_possible = false;
    std::optional<std::string> output_missing_text = {};  // why the system sound cannot be shared
};

namespace host_action {
// A message for the viewer.
struct Send {
    proto::HostMsg message;
};
// The session log notes the feature as used.
struct Used {
    gunluk::Feature feature;
};
// For the input thread.
struct Inject {
    proto::InputEvent event;
};
struct System {
    proto::SystemAction action = proto::SystemAction::SecureAttention;
};
// For the resize thread.
struct Resize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// For the running video, if any.
struct FrameAck {
    std::uint64_t frame = 0;
};
struct Keyframe {};
// An information line for the host's window.
struct Info {
    std::string text;
};
// The calls of `SessionFeatures` of the same names.
struct ClipboardText {
    std::string text;
};
struct ClipboardFilesRequest {};
struct FileRequest {
    proto::ViewerMsg request;
};
struct SetPlayback {
    bool on = false;
};
struct ReportAudio {
    bool system_sound = false;
};
}  // namespace host_action

using HostAction = std::variant<host_action::Send, host_action::Used, host_action::Inject, host_action::System,
                                host_action::Resize, host_action::FrameAck, host_action::Keyframe, host_action::Info,
                                host_action::ClipboardText, host_action::ClipboardFilesRequest,
                                host_action::FileRequest, host_action::SetPlayback, host_action::ReportAudio>;

// The actions for `message`, already let through the permission gate. The
// messages of the handshake, the video requests and `Goodbye` (the loop's
// own) plan nothing.
std::vector<HostAction> plan_message(proto::ViewerMsg message, const MessageFacts& facts);

}  // namespace norvale::host
