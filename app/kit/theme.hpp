// A window's look from the brand colours: the toolkit's light or dark preset
// with the brand's colours, strokes, radii and spacing over it. The toolkit
// has a single frame border, so the five states of an interactive widget
// live in the kit's `Theme`, which the kit's widgets draw with; the
// toolkit's own colours get the nearest of them. Colours here are
// premultiplied, as the painters take them.
#pragma once

#include <imgui.h>

#include <string_view>

#include "app/brand/brand.hpp"

namespace qel_cizici {
class UiContext;
}

namespace norvale::kit {

using brand::Colour;

// All four channels of a premultiplied colour times `f`, each rounded as
// floor(x × f + 0.5) and clamped to 0..255: the colour at that opacity.
Colour scale(Colour premultiplied, float f);

struct Stroke {
    float width = 0;
    Colour colour;
    bool operator==(const Stroke&) const = default;
};

// How an interactive widget looks in one state.
struct WidgetState {
    Colour fill;
    Colour weak_fill;
    Stroke background_stroke;  // its outline
    Stroke foreground_stroke;  // its text and icons
    float corner_radius = 0;
    float expansion = 0;
    bool operator==(const WidgetState&) const = default;
};

struct WidgetStates {
    WidgetState noninteractive;
    WidgetState inactive;
    WidgetState hovered;
    WidgetState active;
    WidgetState open;
};

struct TextStyle {
    std::string_view family;
    float size = 0;
};

struct Theme {
    Colour text;
    Stroke window_stroke;
    float window_radius = 0;
    Colour window_fill;
    Colour panel_fill;
    Colour faint_background;
    Colour extreme_background;  // behind text fields
    Colour hyperlink;
    Colour selection_fill;
    Stroke selection_stroke;
    Stroke text_cursor;
    WidgetStates widgets;
    ImVec2 item_spacing;
    ImVec2 button_padding;
    float widget_height = 0;  // of interactive widgets
    TextStyle body;
    TextStyle button;
    TextStyle small;
    TextStyle heading;
};

// The toolkit's dark or light preset.
ImGuiStyle preset_style(bool dark);

// The theme of `brand` over `preset`: what the brand names replaces the
// preset, the rest is the preset's.
Theme theme_from(const brand::Brand& brand, const ImGuiStyle& preset);

// `theme` in the toolkit's own style, as near as its fewer values go.
void apply_theme(ImGuiStyle& style, const Theme& theme);

// The toolkit colour of a premultiplied colour, and back.
ImVec4 straight(Colour premultiplied);
ImU32 packed(Colour premultiplied);
Colour premultiplied(const ImVec4& straight);

// Gives a window its fonts and its look from the built-in brand, before its
// first frame; the kit's widgets of that window draw with the result.
Theme tema_uygula(qel_cizici::UiContext& context);

}  // namespace norvale::kit
