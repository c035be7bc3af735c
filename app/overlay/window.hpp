// The overlay process's window: a notice at the top centre of the screen
// that shows the copies and the shared sound the main process writes it,
// takes no focus and no click, follows its content's height and closes at
// the end of its input.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/overlay/durum.hpp"
#include "app/overlay/reader.hpp"
#include "qel-cizici/kopru/uygulama.hpp"
#include "qel-cizici/secim.hpp"

namespace norvale::overlay {

inline constexpr float window_width = 470;
inline constexpr float first_height = 140;
inline constexpr float top_offset = 34;
// The window is placed in its first frames that know its monitor, and
// then left where it is.
inline constexpr std::uint32_t placement_frames = 3;
// Drawn this often even without a new state.
inline constexpr std::chrono::milliseconds redraw_interval{500};

// The window's height for `durum`: 96 per copy and 44 (58 without copies),
// and 26 more for the sound row.
float overlay_height(const Durum& durum);

struct Position {
    float x = 0;
    float y = 0;
    bool operator==(const Position&) const = default;
};
// Centred on a monitor with `monitor`'s bounds, but never left of it, and
// 34 below its top.
Position overlay_position(float monitor_x, float monitor_y, float monitor_width);

// The header's text, translated.
std::string_view header_text(bool copying);
// The sound row's text, translated; none without sound or microphone.
std::optional<std::string_view> audio_text(bool ses, bool mikrofon);

// The overlay's window: a fixed width, no frame, on top, no focus, clicks
// pass through, no taskbar entry, the renderer choice not kept.
qel_cizici::PencereAyarlari overlay_window_options();

// The window's application: starts the reader of `input` on a thread of its
// own, which wakes the window with each new state.
std::unique_ptr<qel_cizici::Uygulama> overlay_window_creator(qel_cizici::UiContext& context, int input);

}  // namespace norvale::overlay
