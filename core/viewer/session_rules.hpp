// What a running viewer session decides, apart from the network and the
// clock: the paste hold-back, the audio decisions, the gates of resizing
// and of the transfer queue, and what each host message shows. Each input
// (a window command, a change of the local clipboard, a host message with
// the time it was read) gives the effects to carry out, in order; the
// session loop around it only moves them to the host, the window and the
// features.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/gunluk/session_file_log.hpp"
#include "core/platform/clipboard.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/kuyruk_turleri.hpp"
#include "proto/keys.hpp"
#include "proto/session.hpp"

namespace norvale::viewer {

using platform::ClipboardChange;

// 0 .. 1.5; anything that is not a positive number is silence.
float clamped_volume(float level);

namespace session_effect {
// A message for the host's control stream.
struct Send {
    proto::ViewerMsg message;
};
// An event for the window, with a repaint request when `repaint` is set.
struct Show {
    ViewerEvent event;
    bool repaint = false;
};
// A repaint request on its own, after a host message.
struct Repaint {};
// The session log notes the feature as used.
struct Used {
    gunluk::Feature feature;
};
// The calls of `SessionFeatures` of the same names.
struct SetClipboardText {
    std::string text;
};
struct SendFiles {
    std::vector<ClipboardEntry> files;
    bool send = false;
    std::uint64_t transfer_id = 0;
};
struct QueueCommand {
    kuyruk::KuyrukKomutu command;
};
struct SetVolume {
    float level = 0;
};
struct SetPlayback {
    bool on = false;
};
struct ReportAudio {
    bool system_sound = false;
    bool microphone = false;
};
// Starts the task that types the paste shortcut on the host.
struct TypePaste {
    std::optional<proto::KeyCode> held_modifier;
    proto::KeyCode modifier{};
};
// The host's picture size and the round trip, for the statistics.
struct StreamSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct RoundTrip {
    std::uint64_t us = 0;
};
}  // namespace session_effect

using SessionEffect =
    std::variant<session_effect::Send, session_effect::Show, session_effect::Repaint, session_effect::Used,
                 session_effect::SetClipboardText, session_effect::SendFiles, session_effect::QueueCommand,
                 session_effect::SetVolume, session_effect::SetPlayback, session_effect::ReportAudio,
                 session_effect::TypePaste, session_effect::StreamSize, session_effect::RoundTrip>;

// What one input asks of the loop.
struct SessionStep {
    std::vector<SessionEffect> effects;  // carried out in this order
    // The window let go: the effects end with the `Goodbye`.
    bool leave = false;
    // The host ended the session with this text.
    std::optional<std::string> end_text;
};

// What the rules start from.
struct SessionRulesStart {
    proto::Platform host_os = proto::Platform::Windows;
    bool play_audio = false;       // the viewer option: the host's sound may start by itself
    bool watcher_running = false;  // the local clipboard is watched, so the host's is followed
    float audio_level = 1.0F;      // the viewer option, before clamping
    // A new transfer id for each upload.
    std::function<std::uint64_t()> new_transfer_id = {};
};

class SessionRules {
public:
    explicit SessionRules(SessionRulesStart start);

    // What the session does before its first input: the playback volume.
    SessionStep start() const;
    // `paste_failed` is the features' flag of a failed paste upload; a
    // press of the paste shortcut while a paste is pending takes it down.
    SessionStep command(ViewerCommand command, std::atomic<bool>& paste_failed);
    SessionStep clipboard(ClipboardChange change);
    // `now_us` is the process clock when the message was read. Answers the
    // transfer queue claimed never come here.
    SessionStep host_message(proto::HostMsg message, std::uint64_t now_us);
    // The window let go of the session: the host is told first.
    SessionStep leave() const;

private:
    bool file_browser_allowed() const;
    void announce_file_browser(SessionStep& step) const;

    // The window's input goes to the host unless the key rules swallow it.
    void forward_input(viewer_command::Input& input, std::atomic<bool>& paste_failed, SessionStep& step);
    // A file-browser command goes to the transfer queue only while the host
    // allows browsing; the window is told otherwise.
    void queue_command(viewer_command::Queue& work, SessionStep& step);
    // False when the key rules swallow the event.
    bool pass_input(const proto::InputEvent& event, std::atomic<bool>& paste_failed, SessionStep& step);
    bool pass_key(const proto::input::Key& key, std::atomic<bool>& paste_failed, SessionStep& step);
    std::optional<proto::KeyCode> held_paste_modifier() const;
    void transfer_result(const proto::host_msg::TransferResult& result, SessionStep& step);
    // What the host is and allows: the file browser may change with either.
    void host_info(const proto::host_msg::HostInfo& info, SessionStep& step);
    void permissions(const proto::host_msg::Permissions& perms, SessionStep& step);
    // Browsing withdrawn pauses the queue, which would go on asking the host
    // for what it now refuses; browsing back resumes it. A queue the user
    // paused is left as it is.
    void follow_browsing(bool browsed, SessionStep& step);

    void set_audio(bool system, bool microphone, SessionStep& step);
    void permissions_changed(SessionStep& step);
    void apply_audio(bool system, bool microphone, SessionStep& step);

    std::uint32_t protocol_ = 0;
    bool allow_resize_ = false;
    // Until the host says otherwise everything counts as allowed.
    proto::SessionPerms perms_{true, true, true, true, true, true, true, true};
    // The queue's pause: the user's own, from the window's commands, and
    // the one a withdrawal of browsing made.
    bool user_paused_ = false;
    bool paused_for_withdrawal_ = false;

    // The audio decision applied last, and whether the host's sound may
    // still start by itself.
    bool system_sound_ = false;
    bool microphone_ = false;
    bool audio_touched_ = false;
    const bool play_audio_;
    const float audio_level_;

    std::vector<proto::KeyCode> held_keys_;
    const std::array<proto::KeyCode, 2> paste_modifiers_;
    const bool watcher_running_;
    const std::function<std::uint64_t()> new_transfer_id_;
    std::optional<std::vector<ClipboardEntry>> local_files_;
    std::optional<std::vector<ClipboardEntry>> pending_paste_;
    // The transfer of the pending paste: only the host's answer to it
    // types the shortcut.
    std::uint64_t pending_paste_id_ = 0;
    bool swallow_v_release_ = false;
};

}  // namespace norvale::viewer
