#include "app/kit/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/rtl_text.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

constexpr float button_radius = 10;
constexpr float row_space_after = 6;
constexpr Colour outline_grey{0xD9, 0xD4, 0xE6, 255};
constexpr Colour switch_off{214, 211, 224, 255};
constexpr Colour white{255, 255, 255, 255};

struct ButtonLook {
    Colour fill;
    Stroke outline;
    Colour text_colour;
    float text_size = 0;
};

// A text from `at`, broken at `wrap` when above 0.
void draw_text(ImDrawList& painter, ImFont* font, float size, ImVec2 at, Colour colour, std::string_view shown,
               float wrap) {
    const CachedShape cached(painter, draw_text, font, size, at, colour, shown, wrap);
    if (cached.copied()) return;
    painter.AddText(font, size, at, packed(colour), shown.data(), shown.data() + shown.size(), wrap);
}

// The toolkit's character of a code point: those past its 16 bits stand
// for the replacement character, as in the toolkit's own text drawing.
ImWchar toolkit_char(char32_t c) {
    return static_cast<ImWchar>(c > IM_UNICODE_CODEPOINT_MAX ? IM_UNICODE_CODEPOINT_INVALID : c);
}

ImVec2 text_size(ImFont* font, float size, std::string_view shown) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size());
}

// Each letter of a caption and the advance after it.
template <typename Visit>
void for_each_caption_letter(ImFont* font, float size, float letter_spacing, std::string_view shown, Visit visit) {
    for (std::size_t at = 0; at < shown.size();) {
        const ImWchar c = toolkit_char(text::next_code_point(shown, at));
        visit(c, font->GetCharAdvance(c) * size / font->FontSize + letter_spacing);
    }
}

// Each letter drawn on its own as the toolkit draws one in a text, without
// laying out a text of one letter each time.
void caption_letters(ImDrawList& painter, ImFont* font, float size, float letter_spacing, ImVec2 at, Colour colour,
                     std::string_view shown) {
    const CachedShape cached(painter, caption_letters, font, size, letter_spacing, at, colour, shown);
    if (cached.copied()) return;
    float x = at.x;
    for_each_caption_letter(font, size, letter_spacing, shown, [&](ImWchar c, float advance) {
        font->RenderChar(&painter, size, {x, at.y}, packed(colour), c);
        x += advance;
    });
}

void button_face(ImDrawList& painter, ImRect box, Colour fill, Stroke outline, ImFont* font, float text_size,
                 ImVec2 text_at, Colour text_colour, std::string_view shown) {
    const CachedShape cached(painter, button_face, box, fill, outline, font, text_size, text_at, text_colour, shown);
    if (cached.copied()) return;
    painter.AddRectFilled(box.Min, box.Max, packed(fill), button_radius);
    if (outline.width > 0) {
        painter.AddRect(box.Min, box.Max, packed(outline.colour), button_radius, ImDrawFlags_None, outline.width);
    }
    painter.AddText(font, text_size, text_at, packed(text_colour), shown.data(), shown.data() + shown.size());
}

bool button(Ui& ui, const ButtonLook& look, std::string_view text, ImVec2 requested = {}) {
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font({bold_family, look.text_size});
    const ImVec2 label = text_size(font, look.text_size, shown);
    const ImVec2 padding = ui.theme().button_padding;
    const ImVec2 size{requested.x > 0 ? requested.x : label.x + 2 * padding.x,
                      requested.y > 0 ? requested.y : std::max(label.y + 2 * padding.y, ui.theme().widget_height)};
    ui.place(size);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(text.data(), text.data() + text.size());
    const bool clicked = ImGui::InvisibleButton("button", size);
    ImGui::PopID();
    const ImVec2 text_at{min.x + (size.x - label.x) / 2, min.y + (size.y - label.y) / 2};
    button_face(*ImGui::GetWindowDrawList(), ImRect{min, {min.x + size.x, min.y + size.y}}, look.fill, look.outline,
                font, look.text_size, text_at, look.text_colour, shown);
    return clicked;
}

// The animated position of a switch, 0 off to 1 on: its linear progress is
// kept in the window's storage and eased towards where it is going.
float switch_position(Ui& ui, ImGuiID id, bool on) {
    const float target = on ? 1 : 0;
    float& linear = *ImGui::GetStateStorage()->GetFloatRef(id, target);
    const float step = ImGui::GetIO().DeltaTime / animation_seconds;
    linear = on ? std::min(linear + step, 1.0F) : std::max(linear - step, 0.0F);
    if (linear != target) ui.context().request_repaint(std::chrono::milliseconds(0));
    return on ? ease_out_cubic(linear) : 1 - ease_out_cubic(1 - linear);
}

constexpr float progress_height = 6;

void progress_shape(ImDrawList& painter, ImRect track_box, float filled, Colour fill, Colour track) {
    const CachedShape cached(painter, progress_shape, track_box, filled, fill, track);
    if (cached.copied()) return;
    constexpr float radius = 3;
    painter.AddRectFilled(track_box.Min, track_box.Max, packed(track), radius);
    painter.AddRectFilled(track_box.Min, {track_box.Min.x + filled, track_box.Max.y}, packed(fill), radius);
}

void switch_face(ImDrawList& painter, ImRect box, float rounding, Colour track, ImVec2 knob) {
    const CachedShape cached(painter, switch_face, box, rounding, track, knob);
    if (cached.copied()) return;
    painter.AddRectFilled(box.Min, box.Max, packed(track), rounding);
    fill_circle(painter, knob, 9.5F, white);
}

}  // namespace

ImRect allocate(Ui& ui, ImVec2 size) {
    ui.place(size);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    return {min, {min.x + size.x, min.y + size.y}};
}

Ui::Ui(qel_cizici::UiContext& context, const brand::Brand& brand, Theme theme)
    : context_(context), brand_(brand), theme_(theme), shapes_(std::make_unique<ShapeCache>(context)) {}

ImFont* Ui::font(TextStyle style) const { return context_.fonts().font(std::string(style.family), style.size); }

void Ui::place(ImVec2 size) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    if (rows_.empty()) {
        if (right_to_left) ImGui::SetCursorScreenPos({cursor.x + ImGui::GetContentRegionAvail().x - size.x, cursor.y});
        return;
    }
    Row& row = rows_.back();
    const float y = row.top + (row.height - size.y) / 2;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (right_to_left) {
        row.next_x -= size.x;
        ImGui::SetCursorScreenPos({row.next_x, y});
        row.next_x -= spacing;
    } else {
        ImGui::SetCursorScreenPos({row.next_x, y});
        row.next_x += size.x + spacing;
    }
}

const std::string& Ui::shown(std::string_view text) {
    if (const std::uint64_t pass = context_.passes_run(); pass != shown_pass_) {
        shown_pass_ = pass;
        if (shown_.size() > shown_texts_kept) shown_.clear();
    }
    auto found = shown_.find(text);
    if (found == shown_.end()) found = shown_.emplace(text, display_order(text)).first;
    return found->second;
}

void Ui::row(float height, const std::function<void()>& contents) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    rows_.push_back({start.y, height, right_to_left ? start.x + width : start.x});
    contents();
    rows_.pop_back();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, height});
}

bool danger_button(Ui& ui, std::string_view text, ImVec2 size) {
    const brand::Brand& b = ui.brand();
    return button(ui, {b.error_bg, {1, b.error_border}, b.error, ui.theme().button.size}, text, size);
}

bool filled_button(Ui& ui, Colour fill, Colour text_colour, std::string_view text, ImVec2 size) {
    return button(ui, {fill, stroke(1, fill), text_colour, 15}, text, size);
}

bool outlined_button(Ui& ui, Colour fill, Colour text_colour, std::string_view text, ImVec2 size) {
    return button(ui, {fill, {1, outline_grey}, text_colour, ui.theme().button.size}, text, size);
}

void caption_text(Ui& ui, Colour colour, std::string_view text) {
    constexpr float size = 11;
    // Spaced letters would come apart in a script whose letters join.
    const float letter_spacing = dil::sagdan_sola_harfi_var(text) ? 0.0F : 0.9F;
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font({bold_family, size});
    float width = 0;
    for_each_caption_letter(font, size, letter_spacing, shown, [&](ImWchar /*c*/, float advance) { width += advance; });
    const ImRect area = allocate(ui, {std::max(width - letter_spacing, 0.0F), size});
    if ((packed(colour) & IM_COL32_A_MASK) == 0) return;
    caption_letters(*ImGui::GetWindowDrawList(), font, size, letter_spacing, area.Min, colour, shown);
}

void bold_label(Ui& ui, std::string_view text, float size, Colour colour) {
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font({bold_family, size});
    const ImRect area = allocate(ui, text_size(font, size, shown));
    draw_text(*ImGui::GetWindowDrawList(), font, size, area.Min, colour, shown, 0);
}

void label(Ui& ui, std::string_view text, float size, Colour colour, float wrap) {
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font({proportional_family, size});
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
    const ImRect area = allocate(ui, extent);
    draw_text(*ImGui::GetWindowDrawList(), font, size, area.Min, colour, shown, wrap);
}

void spinner(Ui& ui, Colour colour) {
    constexpr float turns_per_second = 1.2F;
    constexpr int arc_segments = 24;
    const float side = ui.theme().widget_height;
    const ImRect area = allocate(ui, {side, side});
    const float radius = side / 2 - 3;
    const auto start = static_cast<float>(ui.context().animation_time() * turns_per_second * 2 * IM_PI);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PathArcTo(area.GetCenter(), radius, start, start + 1.5F * IM_PI, arc_segments);
    painter.PathStroke(packed(colour), ImDrawFlags_None, 2);
    ui.context().request_repaint(std::chrono::milliseconds(30));
}

void section_heading(Ui& ui, std::string_view text) {
    add_space(6);
    bold_label(ui, text, 13, ui.brand().label);
}

void full_width_row(Ui& ui, const std::function<void()>& contents) {
    ui.row(ui.theme().widget_height, contents);
    add_space(row_space_after);
}

void notice_row(Ui& ui, std::string_view text) {
    const Colour error = ui.brand().error;
    ui.row(ui.theme().widget_height, [&] {
        const ImRect mark = allocate(ui, {18, 18});
        draw_notice_mark(*ImGui::GetWindowDrawList(), mark.GetCenter().x, mark.GetCenter().y, error);
        bold_label(ui, text, ui.theme().body.size, error);
    });
}

void progress_bar(Ui& ui, float fraction, Colour fill, Colour track) {
    const ImRect area = allocate(ui, {ImGui::GetContentRegionAvail().x, progress_height});
    const float filled = std::max(std::clamp(fraction, 0.0F, 1.0F) * area.GetWidth(), progress_height);
    progress_shape(*ImGui::GetWindowDrawList(), area, filled, fill, track);
}

bool toggle_switch(Ui& ui, bool& on) {
    const ImVec2 size{40, 23};
    ui.place(size);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(&on);
    const bool clicked = ImGui::InvisibleButton("switch", size);
    const ImGuiID id = ImGui::GetItemID();
    ImGui::PopID();
    if (clicked) on = !on;
    const float t = switch_position(ui, id, on);
    const ImVec2 max{min.x + size.x, min.y + size.y};
    const float knob_x = (1 - t) * (min.x + 11.5F) + t * (max.x - 11.5F);
    switch_face(*ImGui::GetWindowDrawList(), ImRect{min, max}, std::round(size.y / 2),
                brand::mix(switch_off, ui.brand().primary, t), ImVec2{knob_x, min.y + size.y / 2});
    return clicked;
}

bool icon_switch_button(Ui& ui, std::string_view id, bool permitted, bool on, ImVec2 size) {
    ui.place(size);
    const std::string label = "    ##" + std::string(id);
    ImGui::BeginDisabled(!permitted);
    const bool clicked = ImGui::Selectable(label.c_str(), on, ImGuiSelectableFlags_None, size);
    ImGui::EndDisabled();
    return clicked;
}

void add_space(float amount) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + amount); }

}  // namespace norvale::kit
