#include "app/kit/theme.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/fonts.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

constexpr float widget_radius = 9;

WidgetState state(Colour fill, Stroke background, Stroke foreground) {
    return {fill, fill, background, foreground, widget_radius, 0};
}

// The preset's look of a widget in the states the brand leaves alone: the
// toolkit keeps no such states, so they come from its colours.
struct PresetStates {
    Stroke text;
    Stroke border;
    Colour open_fill;
};

PresetStates preset_states(const ImGuiStyle& preset) {
    return {{1.0F, premultiplied(preset.Colors[ImGuiCol_Text])},
            {preset.FrameBorderSize, premultiplied(preset.Colors[ImGuiCol_Border])},
            premultiplied(preset.Colors[ImGuiCol_Header])};
}

WidgetStates widget_states(const brand::Brand& b, const ImGuiStyle& preset) {
    const PresetStates kept = preset_states(preset);
    WidgetState open = state(kept.open_fill, kept.border, kept.text);
    open.weak_fill = brand::mix(b.panel, b.primary, 0.08F);
    return {
        .noninteractive = state(b.panel, {1.0F, b.border}, kept.text),
        .inactive = state(b.panel, {1.0F, brand::mix(b.border, b.label, 0.25F)}, {1.0F, b.text}),
        .hovered = state(brand::mix(b.panel, b.primary, 0.06F), {1.0F, b.accent}, {1.5F, b.primary}),
        .active = state(brand::mix(b.panel, b.primary, 0.12F), {1.5F, b.primary}, {1.5F, b.primary}),
        .open = open,
    };
}

std::uint8_t unit_to_byte(float unit) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0F, 1.0F) * 255));
}

}  // namespace

Colour scale(Colour c, float f) {
    const auto channel = [f](std::uint8_t x) {
        return static_cast<std::uint8_t>(std::clamp(std::floor(static_cast<float>(x) * f + 0.5F), 0.0F, 255.0F));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

ImVec4 straight(Colour c) {
    if (c.a == 0) return {0, 0, 0, 0};
    const float alpha = static_cast<float>(c.a);
    return {static_cast<float>(c.r) / alpha, static_cast<float>(c.g) / alpha, static_cast<float>(c.b) / alpha,
            alpha / 255};
}

ImU32 packed(Colour c) { return ImGui::ColorConvertFloat4ToU32(straight(c)); }

Colour premultiplied(const ImVec4& c) {
    const float alpha = std::clamp(c.w, 0.0F, 1.0F);
    return {unit_to_byte(c.x * alpha), unit_to_byte(c.y * alpha), unit_to_byte(c.z * alpha), unit_to_byte(alpha)};
}

ImGuiStyle preset_style(bool dark) {
    ImGuiStyle style;
    if (dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    return style;
}

Theme theme_from(const brand::Brand& b, const ImGuiStyle& preset) {
    return {
        .text = b.text,
        .window_stroke = {1.0F, b.border},
        .window_radius = 14,
        .window_fill = b.panel,
        .panel_fill = b.background,
        .faint_background = b.background,
        .extreme_background = b.panel,
        .hyperlink = b.primary,
        .selection_fill = scale(b.accent, 0.55F),
        .selection_stroke = {1.5F, b.primary},
        .text_cursor = {2.0F, b.primary},
        .widgets = widget_states(b, preset),
        .item_spacing = {8, 8},
        .button_padding = {14, 7},
        .widget_height = 30,
        .body = {proportional_family, 14},
        .button = {proportional_family, 14},
        .small = {proportional_family, 11.5F},
        .heading = {bold_family, 20},
    };
}

// The toolkit pads every frame alike and knows no least height, so frames
// get the button's side padding and the vertical padding that makes a line
// of body text as high as an interactive widget.
void apply_theme(ImGuiStyle& style, const Theme& theme) {
    const WidgetStates& w = theme.widgets;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = straight(theme.text);
    colours[ImGuiCol_Border] = straight(theme.window_stroke.colour);
    colours[ImGuiCol_WindowBg] = straight(theme.window_fill);
    colours[ImGuiCol_TableRowBgAlt] = straight(theme.faint_background);
    colours[ImGuiCol_FrameBg] = straight(theme.extreme_background);
    colours[ImGuiCol_FrameBgHovered] = straight(w.hovered.fill);
    colours[ImGuiCol_FrameBgActive] = straight(w.active.fill);
    colours[ImGuiCol_Button] = straight(w.inactive.fill);
    colours[ImGuiCol_ButtonHovered] = straight(w.hovered.fill);
    colours[ImGuiCol_ButtonActive] = straight(w.active.fill);
    colours[ImGuiCol_Header] = straight(w.open.weak_fill);
    colours[ImGuiCol_HeaderHovered] = straight(w.hovered.fill);
    colours[ImGuiCol_HeaderActive] = straight(w.active.fill);
    colours[ImGuiCol_TextSelectedBg] = straight(theme.selection_fill);
    style.WindowBorderSize = theme.window_stroke.width;
    style.WindowRounding = theme.window_radius;
    style.FrameBorderSize = w.inactive.background_stroke.width;
    style.FrameRounding = w.inactive.corner_radius;
    style.ItemSpacing = theme.item_spacing;
    style.FramePadding = {theme.button_padding.x, (theme.widget_height - theme.body.size) / 2};
}

Theme tema_uygula(qel_cizici::UiContext& context) {
    const brand::Brand& b = *brand::BRAND;
    yazitiplerini_kur(context);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context.imgui());
    ImGuiStyle& style = ImGui::GetStyle();
    style = preset_style(b.dark_mode);
    Theme theme = theme_from(b, style);
    apply_theme(style, theme);
    ImGui::SetCurrentContext(previous);
    // The first font asked for is the toolkit's own, which every widget
    // naming no font draws with: the body text. The others are built with
    // it, so the first frame needs no stand-ins.
    for (const TextStyle& text_style : {theme.body, theme.button, theme.small, theme.heading}) {
        context.fonts().font(std::string(text_style.family), text_style.size);
    }
    return theme;
}

}  // namespace norvale::kit
