// The viewer window's decisions as plain functions: what each session event
// does to the state, when the window asks the host to fit its resolution,
// when notices expire, where the picture goes, and the texts it shows.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

using namespace std::chrono_literals;

inline constexpr auto toast_life = 6s;
inline constexpr auto progress_life = 10s;
inline constexpr auto fit_settle_time = 700ms;
inline constexpr auto fit_recheck = 120ms;
// A size within this many points of the one sent counts as the same.
inline constexpr std::uint32_t fit_tolerance = 8;

// One of the seven permissions a person can switch, in display order.
struct IzinSatiri {
    std::string_view key;  // the field of proto::SessionPerms
    bool proto::SessionPerms::*field;
    std::string_view label;  // Turkish source texts, translated when shown
    std::string_view help;
};
extern const std::array<IzinSatiri, 7> izin_satirlari;

// What one event asks of the window beyond its state.
struct EventEffects {
    std::vector<viewer::ViewerCommand> commands;  // for the session, in order
    std::optional<std::string> title;             // the window's new title
};

// The request for the remote folder `path` (empty: the host's roots), marked
// as awaiting its answer.
viewer::viewer_command::Queue list_remote_folder(DosyalarUi& files, std::string path);

// Applies one session event at `now`; toasts go into `ui.toasts`.
EventEffects apply_event(ViewerUi& ui, const viewer::ViewerEvent& event, Clock::time_point now);

void push_toast(ViewerUi& ui, std::string text, Clock::time_point now);

// The toasts without those 6 s old or older (one stamped in the future stays).
void prune_toasts(std::vector<Toast>& toasts, Clock::time_point now);
// The newest toast's text, when any is left.
std::optional<std::string_view> shown_toast(const std::vector<Toast>& toasts);

// Drops a transfer card that has heard nothing for more than 10 s.
void expire_progress(ViewerUi& ui, Clock::time_point now);

// What the display fit does this frame for a content area of `size` points.
struct FitStep {
    std::optional<viewer::viewer_command::Resize> resize;
    std::optional<std::chrono::milliseconds> repaint_after;
};
FitStep fit_step(ViewerUi& ui, float width, float height, Clock::time_point now);

// The central area of a window `width` × `height` points: below the
// toolbar, above the toast line, across the whole width.
PictureRect central_area(float width, float height, float toolbar_height, float toast_height);

// The picture of `width` × `height` pixels scaled to fit the area (enlarged
// when smaller) and centred in it.
PictureRect picture_rect(float left, float top, float area_width, float area_height, float width, float height);

std::string stats_text(const viewer::viewer_event::FrameStats& stats, std::string_view route);

// The transfer card's texts.
struct TransferTexts {
    std::string heading;  // "Dosya kopyalanıyor · <direction>", translated
    std::string file;
    float fraction = 0;
    std::string amounts;  // "%25  ·  2.5 / 10.0 MB", always in MB
};
TransferTexts transfer_texts(const viewer::viewer_event::FileProgress& progress);

// "Norvale — 123 456 789", or the address as typed.
std::string window_title(std::string_view product, const config::ConnectTarget& target);
// "Norvale — <host> (<system>)".
std::string connected_title(std::string_view product, const viewer::AcceptedHost& host);

// The names of announced remote clipboard files for the fetching toast.
std::string clipboard_names(const viewer::viewer_event::RemoteClipboardList& files);

}  // namespace norvale::viewer_ui
