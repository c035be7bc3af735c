// The session control stream's two message families: `ViewerMsg` (viewer to
// host) and `HostMsg` (host to viewer), with their nested records. The variant
// index of each family is its wire index; the fields of each record are in wire
// order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/keys.hpp"
#include "proto/perms.hpp"

namespace norvale::proto {

using Bytes = std::vector<std::uint8_t>;

// The protocol number a viewer announces in `Hello`; it retries with the
// legacy number against an older host.
inline constexpr std::uint32_t protocol_version = 6;
inline constexpr std::uint32_t legacy_protocol_version = 2;
// From these protocol numbers on the host announces copied files, sends
// `HostInfo`, and sends `Permissions` and expects the viewer's `DeviceProof`.
inline constexpr std::uint32_t protocol_clipboard_files_offer = 2;
inline constexpr std::uint32_t protocol_host_info = 3;
inline constexpr std::uint32_t protocol_permissions = 4;

// The protocol number a host works with for an announced one: none for 0
// (refused), larger numbers capped at `protocol_version`.
std::optional<std::uint32_t> negotiated_protocol(std::uint32_t announced);

enum class Platform : std::uint32_t { MacOs, Windows, Linux, Other };
constexpr std::uint32_t wire_enum_size(Platform) { return 4; }

enum class Quality : std::uint32_t { Speed, Balanced, High };
constexpr std::uint32_t wire_enum_size(Quality) { return 3; }

// The quality the viewer asks for from its settings text: "speed", "quality",
// anything else balanced.
Quality quality_from_setting(std::string_view setting);

enum class PointerButton : std::uint32_t { Left, Right, Middle, Extra1, Extra2 };
constexpr std::uint32_t wire_enum_size(PointerButton) { return 5; }

enum class SystemAction : std::uint32_t { SecureAttention, LockScreen, Restart };
constexpr std::uint32_t wire_enum_size(SystemAction) { return 3; }

// The viewer's password-exchange opening of `Hello`.
struct Spake {
    Bytes message;  // the viewer's 33-byte SPAKE2 message
    bool operator==(const Spake&) const = default;
};
struct NoPassword {
    bool operator==(const NoPassword&) const = default;
};
using AuthStart = std::variant<Spake, NoPassword>;

struct VideoSettings {
    std::uint32_t display = 0;  // matched against `DisplayInfo::index`
    std::uint32_t max_fps = 0;
    Quality quality = Quality::Balanced;
    std::uint32_t max_width = 0;  // 0: no limit of the viewer's own
    bool show_cursor = false;     // the host draws its pointer into the picture
    bool operator==(const VideoSettings&) const = default;
};

namespace input {
// Pointer coordinates are fractions of the shown display, 0..1.
struct PointerMove {
    float x = 0;
    float y = 0;
    bool operator==(const PointerMove&) const = default;
};
struct Button {
    PointerButton button = PointerButton::Left;
    bool pressed = false;
    float x = 0;
    float y = 0;
    bool operator==(const Button&) const = default;
};
struct Scroll {
    float horizontal = 0;
    float vertical = 0;
    bool operator==(const Scroll&) const = default;
};
struct Key {
    KeyCode key = KeyCode::A;
    bool pressed = false;
    bool operator==(const Key&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct ReleaseHeld {
    bool operator==(const ReleaseHeld&) const = default;
};
}  // namespace input
using InputEvent =
    std::variant<input::PointerMove, input::Button, input::Scroll, input::Key, input::Text, input::ReleaseHeld>;

namespace file_op {
struct NewFolder {
    std::string parent;
    std::string name;
    bool operator==(const NewFolder&) const = default;
};
struct RenameItem {
    std::string path;
    std::string new_name;
    bool operator==(const RenameItem&) const = default;
};
struct Trash {
    std::string path;
    bool operator==(const Trash&) const = default;
};
}  // namespace file_op
using FileOpKind = std::variant<file_op::NewFolder, file_op::RenameItem, file_op::Trash>;

struct DisplayInfo {
    std::uint32_t index = 0;
    std::string label;
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    bool primary = false;
    bool operator==(const DisplayInfo&) const = default;
};

struct DirEntry {
    std::string name;
    std::uint64_t size = 0;  // 0 for a folder
    bool folder = false;
    std::uint64_t modified = 0;  // Unix seconds, 0 for earlier times
    bool operator==(const DirEntry&) const = default;
};

struct RootEntry {
    std::string path;  // as the host resolved it
    std::string label;
    bool operator==(const RootEntry&) const = default;
};

namespace viewer_msg {
struct Hello {
    std::uint32_t protocol = 0;
    std::string viewer_name;
    Platform platform = Platform::Windows;
    AuthStart auth;
    bool operator==(const Hello&) const = default;
};
struct AuthConfirm {
    Bytes tag;
    bool operator==(const AuthConfirm&) const = default;
};
struct StartVideo {
    VideoSettings settings;
    bool operator==(const StartVideo&) const = default;
};
struct UpdateVideo {
    VideoSettings settings;
    bool operator==(const UpdateVideo&) const = default;
};
struct Input {
    InputEvent event;
    bool operator==(const Input&) const = default;
};
struct FrameAck {
    std::uint64_t frame = 0;  // the highest frame number received
    std::uint32_t handling_us = 0;
    bool operator==(const FrameAck&) const = default;
};
struct KeyframeRequest {
    bool operator==(const KeyframeRequest&) const = default;
};
struct ClipboardText {
    std::string text;
    bool operator==(const ClipboardText&) const = default;
};
struct SystemCommand {
    SystemAction action = SystemAction::SecureAttention;
    bool operator==(const SystemCommand&) const = default;
};
struct TransferResult {
    std::uint64_t transfer_id = 0;
    bool ok = false;
    std::string text;
    bool operator==(const TransferResult&) const = default;
};
struct Ping {
    std::uint64_t number = 0;
    bool operator==(const Ping&) const = default;
};
struct Goodbye {
    bool operator==(const Goodbye&) const = default;
};
struct ClipboardFilesRequest {
    bool operator==(const ClipboardFilesRequest&) const = default;
};
struct Resize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Resize&) const = default;
};
struct AudioRequest {
    bool system_sound = false;
    bool microphone = false;
    bool operator==(const AudioRequest&) const = default;
};
struct ListDir {
    std::uint64_t request_id = 0;
    std::string path;
    bool operator==(const ListDir&) const = default;
};
struct FileOp {
    std::uint64_t request_id = 0;
    FileOpKind operation;
    bool operator==(const FileOp&) const = default;
};
struct Download {
    std::uint64_t request_id = 0;
    std::string path;
    std::uint64_t offset = 0;
    bool operator==(const Download&) const = default;
};
}  // namespace viewer_msg

using ViewerMsg =
    std::variant<viewer_msg::Hello, viewer_msg::AuthConfirm, viewer_msg::StartVideo, viewer_msg::UpdateVideo,
                 viewer_msg::Input, viewer_msg::FrameAck, viewer_msg::KeyframeRequest, viewer_msg::ClipboardText,
                 viewer_msg::SystemCommand, viewer_msg::TransferResult, viewer_msg::Ping, viewer_msg::Goodbye,
                 viewer_msg::ClipboardFilesRequest, viewer_msg::Resize, viewer_msg::AudioRequest, viewer_msg::ListDir,
                 viewer_msg::FileOp, viewer_msg::Download>;
static_assert(std::variant_size_v<ViewerMsg> == 18);

namespace host_msg {
struct AuthReply {
    Bytes message;  // the host's 33-byte SPAKE2 message
    bool operator==(const AuthReply&) const = default;
};
struct AwaitingApproval {
    bool operator==(const AwaitingApproval&) const = default;
};
struct Accepted {
    std::optional<Bytes> host_confirm;  // present when a password was proved
    std::string host_name;
    Platform platform = Platform::Windows;
    std::vector<DisplayInfo> displays;
    std::string note;  // sent empty
    bool operator==(const Accepted&) const = default;
};
struct Denied {
    std::string reason;
    bool operator==(const Denied&) const = default;
};
struct StreamSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t display = 0;
    bool operator==(const StreamSize&) const = default;
};
struct ClipboardText {
    std::string text;
    bool operator==(const ClipboardText&) const = default;
};
struct TransferResult {
    std::uint64_t transfer_id = 0;
    bool ok = false;
    std::string text;
    bool operator==(const TransferResult&) const = default;
};
struct Pong {
    std::uint64_t number = 0;
    bool operator==(const Pong&) const = default;
};
struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
};
struct SpareText {
    std::string text;
    bool operator==(const SpareText&) const = default;
};
struct ClipboardFilesOffer {
    std::vector<std::string> names;  // the first five
    std::uint32_t count = 0;         // all copied items
    bool operator==(const ClipboardFilesOffer&) const = default;
};
struct HostInfo {
    std::uint32_t protocol = 0;
    bool resize_allowed = false;
    bool operator==(const HostInfo&) const = default;
};
struct Permissions {
    SessionPerms perms;
    bool operator==(const Permissions&) const = default;
};
struct MicrophoneState {
    bool active = false;
    bool operator==(const MicrophoneState&) const = default;
};
struct DirListing {
    std::uint64_t request_id = 0;
    std::string path;
    std::string parent;  // empty when it lies outside the browsable folders
    std::vector<DirEntry> entries;
    std::vector<RootEntry> roots;
    bool writable = false;
    bool operator==(const DirListing&) const = default;
};
struct RequestResult {
    std::uint64_t request_id = 0;
    bool ok = false;
    std::string text;
    bool operator==(const RequestResult&) const = default;
};
}  // namespace host_msg

using HostMsg =
    std::variant<host_msg::AuthReply, host_msg::AwaitingApproval, host_msg::Accepted, host_msg::Denied,
                 host_msg::StreamSize, host_msg::ClipboardText, host_msg::TransferResult, host_msg::Pong,
                 host_msg::Notice, host_msg::SpareText, host_msg::ClipboardFilesOffer, host_msg::HostInfo,
                 host_msg::Permissions, host_msg::MicrophoneState, host_msg::DirListing, host_msg::RequestResult>;
static_assert(std::variant_size_v<HostMsg> == 16);

}  // namespace norvale::proto
