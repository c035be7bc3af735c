#include "app/viewer_ui/file_widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

namespace norvale::viewer_ui {

void framed(const FrameLook& look, const std::function<void()>& body) {
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    ImDrawList& painter = *window.DrawList;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The body lays itself out against the inner right edge.
    const float saved_content = window.ContentRegionRect.Max.x;
    const float saved_work = window.WorkRect.Max.x;
    window.ContentRegionRect.Max.x = window.WorkRect.Max.x = start.x + width - look.margin.x;
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({start.x + look.margin.x, start.y + look.margin.y});
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    window.ContentRegionRect.Max.x = saved_content;
    window.WorkRect.Max.x = saved_work;
    const ImVec2 end{start.x + width, ImGui::GetItemRectMax().y + look.margin.y};
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, end, kit::packed(look.fill), look.radius);
    painter.AddRect(start, end, kit::packed(look.stroke), look.radius, ImDrawFlags_None, 1);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, end.y - start.y});
}

void split_row(kit::Ui& ui, const std::function<void()>& left, const std::function<void()>& right) {
    const float height = ui.theme().widget_height;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool right_to_left = ui.right_to_left;
    ui.row(height, left);
    ImGui::SetCursorScreenPos(start);
    ui.right_to_left = !right_to_left;
    ui.row(height, right);
    ui.right_to_left = right_to_left;
}

namespace {

bool toolkit_button(kit::Ui& ui, std::string_view text, bool enabled, bool small) {
    const std::string& shown = ui.shown(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 label = ImGui::CalcTextSize(shown.c_str());
    const ImVec2 size{label.x + 2 * style.FramePadding.x, label.y + (small ? 0 : 2 * style.FramePadding.y)};
    ui.place(size);
    ImGui::PushID(text.data(), text.data() + text.size());
    ImGui::BeginDisabled(!enabled);
    const bool clicked = small ? ImGui::SmallButton(shown.c_str()) : ImGui::Button(shown.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopID();
    return clicked;
}

}  // namespace

bool small_button(kit::Ui& ui, std::string_view text, bool enabled) { return toolkit_button(ui, text, enabled, true); }

bool primary_action(kit::Ui& ui, std::string_view text, bool enabled) {
    const brand::Brand& b = ui.brand();
    if (enabled) return kit::filled_button(ui, b.primary, b.primary_text, text);
    ImGui::BeginDisabled();
    kit::filled_button(ui, kit::scale(b.primary, 0.45F), kit::scale(b.primary_text, 0.7F), text);
    ImGui::EndDisabled();
    return false;
}

bool standard_button(kit::Ui& ui, std::string_view text) { return toolkit_button(ui, text, true, false); }

void text_field(kit::Ui& ui, const char* id, std::string_view hint, std::string& text, float width) {
    const float wide = width > 0 ? width : ImGui::GetContentRegionAvail().x;
    ui.place({wide, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(wide);
    ImGui::InputTextWithHint(id, ui.shown(hint).c_str(), &text);
}

void hover_text(std::string_view text, bool disabled_too) {
    const ImGuiHoveredFlags flags = disabled_too ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None;
    if (!ImGui::IsItemHovered(flags)) return;
    const std::string shown(text);
    ImGui::SetTooltip("%s", shown.c_str());
}

void error_notice(kit::Ui& ui, std::string_view text) {
    const brand::Brand& b = ui.brand();
    framed({b.error_bg, b.error_border, 10, {12, 9}}, [&] { kit::notice_row(ui, text); });
}

kit::Colour towards_primary(const kit::Ui& ui, kit::Colour from, float t) {
    return brand::mix(from, ui.brand().primary, t);
}

}  // namespace norvale::viewer_ui
