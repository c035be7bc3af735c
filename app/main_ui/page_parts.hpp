// What several pages of the content area share: the card frames, the page
// header with its action area, the 34 × 34 icon buttons, the empty-state
// panels and the banner of a newer version.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/kit/widgets.hpp"
#include "app/main_ui/events.hpp"
#include "app/update/status.hpp"
#include "core/host/host_control.hpp"

namespace norvale::main_ui {

// A rounded frame around `contents`, as wide as the space left: the fill
// and outline drawn under what the contents drew, its margins inside.
struct CardLook {
    kit::Colour fill;
    kit::Colour outline;
    float radius = 0;
    ImVec2 margin;        // left and right, top and bottom
    bool shadow = false;  // primary at 7 %, 2 down, 10 of blur
};
void card(const kit::Ui& ui, const CardLook& look, const std::function<void()>& contents);

// Narrows the current window's content region by `left` and `right` for
// `contents`: the kit's rows and its right-to-left placement keep inside.
void inset(float left, float right, const std::function<void()>& contents);

// Lines of text one under the other as one item of the kit's layout (so
// inside a row too), each aligned to the reading side; `wrap` above 0
// breaks them at that width. Empty lines are left out.
struct Line {
    std::string_view text;  // translated
    kit::TextStyle style;
    kit::Colour colour;
};
void stacked_lines(kit::Ui& ui, std::span<const Line> lines, float wrap = 0);

// The section card of every page; the this-device panel's raised card with
// its own `margin`; the red notice card with one error line.
CardLook content_card(const brand::Brand& brand);
CardLook raised_card(const brand::Brand& brand, ImVec2 margin);
void notice_card(kit::Ui& ui, std::string_view text);

// The header reserves these widths for its actions, by page.
inline constexpr float no_actions_width = 0;
inline constexpr float settings_actions_width = 110;
inline constexpr float book_actions_width = 300;
inline constexpr float history_actions_width = 330;
inline constexpr float title_block_min_width = 150;

// The title block's width in a row `available` wide with `reserved` kept
// for the actions.
float title_block_width(float available, float reserved);

// `text` cut at its end with "…" so that its display order fits `width`
// at `size`; whole when it fits.
std::string cut_to_width(ImFont& font, float size, std::string_view shown, float width);

// The title (bold 24) over the subtitle (cut to one line), the actions laid
// out from the far edge inwards (the first at the edge); 12 of space after.
void page_header(kit::Ui& ui, float reserved, std::string_view title, std::string_view subtitle,
                 const std::function<void()>& actions);

// A square button of `side` with an icon drawn by `icon` at its centre in
// the colour given, tinted while hovered; the hover text `hint`. True when
// clicked.
using IconPainter = std::function<void(ImDrawList&, ImVec2 centre, kit::Colour)>;
inline constexpr float icon_button_side = 34;
bool icon_button(kit::Ui& ui, std::string_view id, std::string_view hint, const IconPainter& icon,
                 float side = icon_button_side);
void draw_plus_icon(ImDrawList& painter, ImVec2 centre, kit::Colour colour);

enum class EmptyKind : std::uint8_t { shield, monitor, search, document, star };
// A centred illustration over a bold title and a wrapped subtitle.
void empty_state(kit::Ui& ui, EmptyKind kind, std::string_view title, std::string_view subtitle);

// What the update's button does in each state of the automatic update: a
// spinner while it downloads or installs, a restart once it is in place,
// else the download page.
enum class UpdateAction : std::uint8_t { busy, restart, download };
UpdateAction update_action(const update::UpdateStatus& status);
// The restart first closes every incoming session.
void update_action_button(kit::Ui& ui, const host::HostControl& host);

// The banner over every page while a newer version is known: the arrow
// disc, the newer version and the update's progress, the button at the far
// edge; 12 of space after.
void update_banner(kit::Ui& ui, const UpdateCheckCopy& check, const host::HostControl& host);

}  // namespace norvale::main_ui
