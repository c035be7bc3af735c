// The kit's widgets: bold buttons and captions, a section heading, rows as
// wide as the page (right to left on right-to-left pages), an error line, a
// progress bar and an animated switch. Every text is given translated and
// is drawn in display order (`display_order`).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/kit/shape_cache.hpp"
#include "app/kit/theme.hpp"

namespace qel_cizici {
class UiContext;
}

namespace norvale::kit {

// How many texts in display order a `Ui` keeps beyond those of one frame.
inline constexpr std::size_t shown_texts_kept = 512;

// How long a switch takes to slide over.
inline constexpr float animation_seconds = 0.1F;

// What the kit draws with in one window: its context's fonts, the brand
// and the theme `tema_uygula` gave it, and the window's shapes kept from
// frame to frame (`ShapeCache`). Used on the window's thread only; lives no
// longer than its context.
class Ui {
public:
    Ui(qel_cizici::UiContext& context, const brand::Brand& brand, Theme theme);

    qel_cizici::UiContext& context() const { return context_; }
    const brand::Brand& brand() const { return brand_; }
    const Theme& theme() const { return theme_; }
    ImFont* font(TextStyle style) const;

    // The page lays its rows out from the right and aligns its lines to the
    // right (the right-to-left languages' pages).
    bool right_to_left = false;

    // Moves the toolkit's cursor to where the next item of `size` goes: its
    // place in the row being laid out, else the next line, on the right
    // edge of a right-to-left page. Items the caller adds in a row call it
    // first.
    void place(ImVec2 size);

    // Lays `contents` out across a row `height` high.
    void row(float height, const std::function<void()>& contents);

    // `text` as `display_order` gives it, kept from frame to frame: shaping
    // costs more than drawing. At a pass's first text, the texts kept are
    // dropped once there are more than `shown_texts_kept`.
    const std::string& shown(std::string_view text);

private:
    struct Row {
        float top = 0;
        float height = 0;
        float next_x = 0;  // the left edge of the next item, or the right one from the right
    };

    qel_cizici::UiContext& context_;
    const brand::Brand& brand_;
    Theme theme_;
    std::vector<Row> rows_;
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> shown_;
    std::uint64_t shown_pass_ = 0;
    // The window's shapes, which the kit's drawing functions find through
    // the context.
    std::unique_ptr<ShapeCache> shapes_;
};

// The next item's rectangle of `size`, placed by `Ui::place` and registered
// with the toolkit.
ImRect allocate(Ui& ui, ImVec2 size);

// Buttons: true when clicked (or activated from the keyboard). A button is
// named by its text within the toolkit's current ID scope. A `size` of 0 on
// either axis keeps the text's own size there.
bool danger_button(Ui& ui, std::string_view text, ImVec2 size = {});
bool filled_button(Ui& ui, Colour fill, Colour text_colour, std::string_view text, ImVec2 size = {});
bool outlined_button(Ui& ui, Colour fill, Colour text_colour, std::string_view text, ImVec2 size = {});

// Bold small capitals' text, its letters spaced out.
void caption_text(Ui& ui, Colour colour, std::string_view text);
void section_heading(Ui& ui, std::string_view text);
void bold_label(Ui& ui, std::string_view text, float size, Colour colour);
// A text in the proportional family on one line; `wrap` above 0 breaks it
// onto further lines at that width.
void label(Ui& ui, std::string_view text, float size, Colour colour, float wrap = 0);

// A row as wide as the page and as high as an interactive widget, its
// contents centred vertically, then 6 of space.
void full_width_row(Ui& ui, const std::function<void()>& contents);
// An error line: the notice mark and the text in the brand's error colour.
void notice_row(Ui& ui, std::string_view text);
// The filled part starts at the left edge and is at least 6 wide.
void progress_bar(Ui& ui, float fraction, Colour fill, Colour track);
// A turning arc of `colour` as high as an interactive widget; drawn again
// soon while it shows.
void spinner(Ui& ui, Colour colour);
// A 40 × 23 switch of `on` (whose address names it), sliding over when
// flipped; true when it was flipped in this frame.
bool toggle_switch(Ui& ui, bool& on);

// A switch whose face the caller paints over it (an icon): a selectable of
// four blanks `size` large, shown selected while `on`, drawn disabled and not
// clickable without `permitted`. Named by `id`; it is the last item after the
// call, so its rectangle and hover are the toolkit's. True when clicked.
bool icon_switch_button(Ui& ui, std::string_view id, bool permitted, bool on, ImVec2 size);

// The vertical space of `amount` below the last item.
void add_space(float amount);

}  // namespace norvale::kit
