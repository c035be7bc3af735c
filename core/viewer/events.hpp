// The two channels between a viewer window (or the diagnostic connection)
// and its session: commands in, events out. Variant order is part of the
// contract with the windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "core/platform/clipboard.hpp"
#include "core/viewer/connect_stage.hpp"
#include "core/viewer/kuyruk_turleri.hpp"
#include "proto/perms.hpp"
#include "proto/session.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer {

using platform::ClipboardEntry;

// What the viewer keeps of the host's `Accepted`.
struct AcceptedHost {
    std::string name;
    proto::Platform os = proto::Platform::Windows;  // picks the paste modifier keys
    std::vector<proto::DisplayInfo> displays;
    std::string note;  // sent empty by our hosts
    friend bool operator==(const AcceptedHost&, const AcceptedHost&) = default;
};

namespace viewer_command {
struct Input {
    proto::InputEvent event;
};
struct UpdateVideo {
    proto::VideoSettings settings;
};
struct SystemCommand {
    proto::SystemAction action = proto::SystemAction::SecureAttention;
};
// Send these local files to the host.
struct SendFiles {
    std::vector<ClipboardEntry> files;
};
// Fetch the files on the host's clipboard.
struct RequestClipboardFiles {};
// Ask the host to fit its resolution to the window; 0 x 0 restores it.
struct Resize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct RequestKeyframe {};
// The wanted state of the host's sound and of this viewer's microphone.
struct SetAudio {
    bool system = false;
    bool microphone = false;
};
struct SetVolume {
    float level = 1.0F;
};
// Work for the transfer queue and the remote file browser.
struct Queue {
    kuyruk::KuyrukKomutu command;
};
struct Disconnect {};
}  // namespace viewer_command

using ViewerCommand = std::variant<viewer_command::Input, viewer_command::UpdateVideo, viewer_command::SystemCommand,
                                   viewer_command::SendFiles, viewer_command::RequestClipboardFiles,
                                   viewer_command::Resize, viewer_command::RequestKeyframe, viewer_command::SetAudio,
                                   viewer_command::SetVolume, viewer_command::Queue, viewer_command::Disconnect>;
static_assert(std::variant_size_v<ViewerCommand> == 11);

namespace viewer_event {
// A progress text of the connection phases, with the stage it opens.
struct Status {
    std::string text;
    ConnectStage stage = ConnectStage::resolve;
};
// The host is asking its user.
struct WaitingForApproval {};
struct Connected {
    AcceptedHost host;
    std::string route;  // how the connection was made
};
struct StreamSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t display = 0;
};
// About once a second.
struct FrameStats {
    std::uint64_t lost_packets = 0;  // lost by the transport on this connection so far
    float fps = 0;
    float mbps = 0;
    float rtt_ms = 0;
    float decode_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct Info {
    std::string text;
};
struct FileProgress {
    std::string name;  // the transfer's display name
    std::string path;  // the file in progress; empty in a transfer's last event
    std::uint64_t id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool outgoing = false;
};
// Files copied on the host: the first names and the count of all items.
struct RemoteClipboardList {
    std::vector<std::string> names;
    std::uint32_t count = 0;
};
// Absent: the host has no copied files (any list announced before is void).
struct RemoteClipboardFiles {
    std::optional<RemoteClipboardList> files;
};
struct HostInfo {
    bool allow_resize = false;
    std::uint32_t protocol = 0;
};
// The host's certificate was accepted.
struct DeviceIdentity {
    bool known = false;
    std::string fingerprint;
    std::string name;  // empty unless known
};
// The host's certificate differs from the one stored for the target; the
// session ends.
struct DeviceKeyChanged {
    std::string fingerprint;
    std::string stored_fingerprint;
    std::string stored_name;
};
struct Permissions {
    proto::SessionPerms perms;
};
// The host computer's own microphone is being sent to this viewer.
struct MicrophonePlaying {
    bool playing = false;
};
struct AudioState {
    bool remote = false;      // the host's sound is on for this viewer
    bool microphone = false;  // this viewer's microphone is being sent
    std::optional<std::string> error;
};
struct FileBrowseAllowed {
    bool allowed = false;
};
struct DirectoryListing {
    proto::host_msg::DirListing listing;
};
struct RequestRefused {
    std::uint8_t kind = 0;
    std::string text;
};
struct QueueSnapshot {
    kuyruk::KuyrukOzeti snapshot;
};
// The last event of a session: why it is over, the stage the connection
// stopped at when it never became a session, and the error itself when
// one ended it, whose kinds let a window show the parts the core could not
// translate.
struct Ended {
    std::string text;
    std::optional<ConnectStage> stopped_at = std::nullopt;
    std::optional<Error> error = std::nullopt;
};
}  // namespace viewer_event

using ViewerEvent =
    std::variant<viewer_event::Status, viewer_event::WaitingForApproval, viewer_event::Connected,
                 viewer_event::StreamSize, viewer_event::FrameStats, viewer_event::Info, viewer_event::FileProgress,
                 viewer_event::RemoteClipboardFiles, viewer_event::HostInfo, viewer_event::DeviceIdentity,
                 viewer_event::DeviceKeyChanged, viewer_event::Permissions, viewer_event::MicrophonePlaying,
                 viewer_event::AudioState, viewer_event::FileBrowseAllowed, viewer_event::DirectoryListing,
                 viewer_event::RequestRefused, viewer_event::QueueSnapshot, viewer_event::Ended>;
static_assert(std::variant_size_v<ViewerEvent> == 19);

using CommandSender = rt::mpsc::UnboundedSender<ViewerCommand>;
using CommandReceiver = rt::mpsc::Receiver<ViewerCommand>;
using EventSender = rt::mpsc::UnboundedSender<ViewerEvent>;
using EventReceiver = rt::mpsc::Receiver<ViewerEvent>;

}  // namespace norvale::viewer
