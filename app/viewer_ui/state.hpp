// The viewer window's state: what the session reported, what the window
// shows and asks for, and what the remote believes is held. Plain data,
// touched on the window's thread only; the rules that change it are in
// rules.hpp and input.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/viewer.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "proto/belge.hpp"
#include "proto/perms.hpp"
#include "proto/session.hpp"
#include "qel-cizici/arayuz/input.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace norvale::viewer_ui {

using Clock = std::chrono::steady_clock;

namespace state {
struct Connecting {
    std::string text;
};
struct AwaitingApproval {};
struct Connected {};
struct Ended {
    std::string reason;
};
}  // namespace state
using ViewerState = std::variant<state::Connecting, state::AwaitingApproval, state::Connected, state::Ended>;

struct Toast {
    Clock::time_point at;
    std::string text;
};

// One entry of the local pane's folder.
struct LocalEntry {
    std::string name;            // shown: UTF-8, invalid sequences replaced
    std::string folded;          // the name lower-cased once, for sorting and searching
    std::filesystem::path path;  // the folder joined with the raw name, so any name uploads
    std::uint64_t size = 0;      // 0 for a folder
    std::uint64_t modified = 0;  // Unix seconds, 0 before 1970
    bool is_dir = false;         // a symbolic link is not a folder
};

// The file-transfer window's state; drawing it belongs to that window.
struct DosyalarUi {
    kuyruk::KuyrukOzeti queue;
    std::filesystem::path local_folder;
    std::vector<LocalEntry> local_entries;
    std::vector<std::string> local_selection;
    std::string local_search;
    std::vector<std::string> remote_selection;
    std::string remote_search;
    std::optional<std::string> local_error;
    std::optional<proto::host_msg::DirListing> remote_listing;
    std::vector<std::string> remote_folded;   // the listing's names lower-cased, in its order
    std::optional<std::string> remote_error;  // untranslated, as the host sent it
    std::optional<std::string> new_folder_dialog;
    std::optional<std::pair<std::string, std::string>> rename_dialog;
    std::optional<std::pair<std::string, std::string>> trash_dialog;
    bool open = false;
    bool browse_allowed = false;
    bool listing_pending = false;
    bool sort_descending = false;
    bool apply_to_rest = false;
    std::uint8_t sort_key = 0;
};

// A fresh file window whose local pane starts in `local_folder`.
DosyalarUi fresh_files(std::filesystem::path local_folder);

// The running session's ends, as far as the window holds them: the command
// sender goes at `Ended`, so later commands are dropped.
struct SessionEnds {
    std::optional<viewer::CommandSender> commands;
    std::shared_ptr<viewer::ViewerShared> shared;
    std::optional<viewer::EventReceiver> events;
};

struct PendingFit {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Clock::time_point since;
};

struct FitSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FitSize&, const FitSize&) = default;
};

struct PictureRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// In the window's points.
struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// On the picture: 0,0 its top left, 1,1 its bottom right.
struct NormalisedPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const NormalisedPoint&, const NormalisedPoint&) = default;
};

// What the user asked for in the settings, for the video request.
proto::VideoSettings video_choices(const config::Config& settings);

// The four permissions a session starts with until the host says otherwise.
proto::SessionPerms default_remote_perms();

struct ViewerUi {
    // Session and identity
    config::ConnectTarget target;
    std::string password;
    std::optional<proto::ErisimBelgesi> support_document;
    config::Config config;
    SessionEnds session;
    ViewerState state = state::Connecting{};
    std::optional<viewer::AcceptedHost> remote_info;
    std::string route;
    std::string fingerprint;
    bool known_device = false;
    std::optional<viewer::viewer_event::DeviceKeyChanged> key_changed;
    std::optional<std::string> trusted_fingerprint;  // the key the user trusted in the key-changed box
    proto::SessionPerms remote_perms = default_remote_perms();
    bool perms_known = false;
    viewer::viewer_event::FrameStats stats;

    // Notices and transfers
    std::vector<Toast> toasts;
    std::optional<viewer::viewer_event::FileProgress> transfer_progress;
    Clock::time_point progress_at;
    std::optional<viewer::viewer_event::RemoteClipboardList> remote_clipboard_files;
    std::optional<std::string> mic_error;
    DosyalarUi files;

    // Picture
    std::optional<ui_yazilim::TextureId> video_texture;
    std::optional<ui_yazilim::TextureId> logo_texture;
    std::uint64_t frame_seq = 0;
    std::uint64_t frame_width = 0;
    std::uint64_t frame_height = 0;
    std::optional<PictureRect> picture_rect;

    // Choices and toolbar state
    proto::VideoSettings video;
    float audio_level = 1.0F;
    bool sound_on = false;
    bool mic_on = false;
    bool sound_toggled = false;      // the user switched the sound in this window
    bool audio_level_moved = false;  // the user moved the volume in this window
    bool remote_talking = false;
    bool fit_resolution = true;
    bool host_allows_resize = false;
    std::optional<PendingFit> pending_fit;
    std::optional<FitSize> sent_fit;
    bool toolbar_visible = true;
    bool full_screen = false;
    bool swap_active = false;
    bool show_stats = true;
    bool restart_confirm_open = false;
    bool focus_password = false;

    // Input bookkeeping
    std::vector<qel_cizici::InputEvent> intercepted_events;
    std::vector<std::uint8_t> held_buttons;
    std::set<std::uint8_t> pressed_keys;
    std::optional<NormalisedPoint> last_move;
};

// A window's state right after creation, before its first session.
ViewerUi make_viewer_ui(config::ConnectTarget target, std::string password,
                        std::optional<proto::ErisimBelgesi> support_document, config::Config settings,
                        std::filesystem::path download_folder);

// What a session start resets; everything else is kept across a retry.
void reset_for_new_session(ViewerUi& ui, SessionEnds session, std::filesystem::path download_folder);

// The options of the next session start.
viewer::ViewerOptions session_options(const ViewerUi& ui);

bool is_connected(const ViewerUi& ui);

// Every command in order to the session; none without a sender, and the
// channel drops them once the session is gone. Never blocks.
void send_viewer_commands(const std::optional<viewer::CommandSender>& commands,
                          std::vector<viewer::ViewerCommand> batch);

}  // namespace norvale::viewer_ui
