#include "app/viewer_ui/toolbar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "app/kit/icons.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

namespace command = viewer::viewer_command;

const ImVec2 panel_padding{14, 8};
constexpr float panel_bottom_margin = 11;
constexpr float accent_height = 3;
constexpr float fingerprint_text_size = 11;
const ImVec2 badge_size{18, 18};
constexpr float shield_icon_size = 7.5F;
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;

std::string_view quality_face(proto::Quality quality) {
    switch (quality) {
        case proto::Quality::Speed: return "Hız";
        case proto::Quality::High: return "Kalite";
        case proto::Quality::Balanced: break;
    }
    return "Dengeli";
}

void separator(kit::Ui& kit) {
    const ImRect area = kit::allocate(kit, {1, ImGui::GetFrameHeight()});
    ImGui::GetWindowDrawList()->AddLine({area.Min.x, area.Min.y + 2}, {area.Min.x, area.Max.y - 2},
                                        kit::packed(kit.brand().border));
}

// A combo box as wide as its face; true when an entry changed the choice.
bool combo(kit::Ui& kit, const char* id, std::string_view face, const std::function<bool()>& entries) {
    const std::string& shown = kit.shown(face);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(shown.c_str()).x + (2 * style.FramePadding.x) + ImGui::GetFrameHeight();
    kit.place({width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo(id, shown.c_str())) return false;
    const bool changed = entries();
    ImGui::EndCombo();
    return changed;
}

// One entry of a combo box bound to `value`; true when it changed it.
template <class T>
bool combo_entry(kit::Ui& kit, std::string_view text, T& value, T entry) {
    ImGui::PushID(static_cast<int>(entry));
    const bool clicked = ImGui::Selectable(kit.shown(text).c_str(), value == entry);
    ImGui::PopID();
    if (!clicked || value == entry) return false;
    value = entry;
    return true;
}

bool display_combo(kit::Ui& kit, ViewerUi& ui) {
    if (!ui.remote_info || ui.remote_info->displays.size() < 2) return false;
    const std::string face = dil::bicimle(dil::cevir("Ekran {}"), {std::to_string(ui.video.display + 1)});
    return combo(kit, "##disp", face, [&] {
        bool changed = false;
        for (const auto& display : ui.remote_info->displays) {
            changed = combo_entry(kit, display.label, ui.video.display, display.index) || changed;
        }
        return changed;
    });
}

bool quality_combo(kit::Ui& kit, ViewerUi& ui) {
    return combo(kit, "##qual", dil::cevir(quality_face(ui.video.quality)), [&] {
        bool changed = combo_entry(kit, dil::cevir("Hız (düşük bant)"), ui.video.quality, proto::Quality::Speed);
        changed = combo_entry(kit, dil::cevir("Dengeli"), ui.video.quality, proto::Quality::Balanced) || changed;
        return combo_entry(kit, dil::cevir("Yüksek kalite"), ui.video.quality, proto::Quality::High) || changed;
    });
}

bool width_combo(kit::Ui& kit, ViewerUi& ui) {
    return combo(kit, "##res", width_face(ui.video.max_width), [&] {
        bool changed = false;
        for (const std::uint32_t width : offered_widths) {
            const std::string text = width == 0 ? std::string(dil::cevir("Yerel çözünürlük"))
                                                : dil::bicimle(dil::cevir("{} px genişlik"), {std::to_string(width)});
            changed = combo_entry(kit, text, ui.video.max_width, width) || changed;
        }
        return changed;
    });
}

// The three picture choices send the whole record once per frame in which
// any of them changed.
void video_choices(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    bool changed = display_combo(kit, ui);
    changed = quality_combo(kit, ui) || changed;
    changed = width_combo(kit, ui) || changed;
    if (changed) requests.commands.emplace_back(command::UpdateVideo{ui.video});
}

void fit_box(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    const std::string& shown = kit.shown(dil::cevir("Pencereye uydur"));
    const ImVec2 text = ImGui::CalcTextSize(shown.c_str(), nullptr, true);
    kit.place({ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text.x, ImGui::GetFrameHeight()});
    const bool changed = ImGui::Checkbox(shown.c_str(), &ui.fit_resolution);
    hover_text(kit, dil::cevir("Uzak bilgisayarın ekran çözünürlüğünü bu pencerenin boyutuna en yakın çözünürlüğe "
                               "geçirir; yazılar küçülmeden okunur. Bağlantı bitince uzak ekran eski çözünürlüğüne "
                               "döner."));
    if (!changed) return;
    if (auto restore = fit_switched(ui)) requests.commands.emplace_back(*restore);
}

bool row_button(kit::Ui& kit, std::string_view text) {
    const std::string& shown = kit.shown(text);
    kit.place(toolbar_button_size(shown));
    return ImGui::Button(shown.c_str());
}

void window_buttons(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    if (row_button(kit, dil::cevir(ui.full_screen ? "Pencere" : "Tam ekran"))) {
        ui.full_screen = !ui.full_screen;
        requests.full_screen = ui.full_screen;
    }
    const bool hide = row_button(kit, dil::cevir("Gizle"));
    hover_text(kit, dil::cevir("Araç çubuğunu gizle (geri getirmek için üst kenara gelin)"));
    if (hide) ui.toolbar_visible = false;
}

void identity_badge(kit::Ui& kit, const ViewerUi& ui, float room) {
    if (ui.fingerprint.empty()) return;
    const auto& b = kit.brand();
    const kit::Colour colour = ui.known_device ? b.success : b.label;
    const std::string message(dil::cevir(ui.known_device ? "Bu cihaz tanınıyor; anahtarı daha önce gördüğünüzle aynı."
                                                         : "Bu cihaz ilk kez görülüyor; anahtarı hatırlandı."));
    if (room > fingerprint_room) {
        kit::label(kit, ui.fingerprint, fingerprint_text_size, colour);
        hover_text(kit, message);
    }
    const ImRect area = kit::allocate(kit, badge_size);
    const ImVec2 centre = area.GetCenter();
    kit::draw_shield_check_icon(*ImGui::GetWindowDrawList(), centre.x, centre.y, shield_icon_size, colour);
    if (ImGui::IsMouseHoveringRect(area.Min, area.Max))
        ImGui::SetTooltip("%s", (ui.fingerprint + "\n" + message).c_str());
}

// The identity and the end of the session at the row's far end, laid out
// from there: the fingerprint outermost, then the shield, then the button.
void far_end(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float top = ImGui::GetItemRectMin().y;
    const float left_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const bool from_right = !kit.right_to_left;
    const float start = from_right ? ImGui::GetItemRectMax().x + spacing : left_edge;
    const float room = from_right ? right_edge - start : ImGui::GetItemRectMin().x - spacing - left_edge;
    ImGui::SetCursorScreenPos({start, top});
    ImGui::PushClipRect({start, top}, {start + room, top + ImGui::GetFrameHeight()}, true);
    kit.right_to_left = from_right;
    kit.row(ImGui::GetFrameHeight(), [&] {
        identity_badge(kit, ui, room);
        if (kit::danger_button(kit, dil::cevir("Bağlantıyı kes"))) {
            requests.commands.emplace_back(command::Disconnect{});
            requests.close = true;
        }
    });
    kit.right_to_left = !from_right;
    ImGui::PopClipRect();
}

void remote_name(kit::Ui& kit, const ViewerUi& ui) {
    if (!ui.remote_info) return;
    const auto& b = kit.brand();
    const float size = kit.theme().body.size;
    kit::bold_label(kit, ui.remote_info->name, size, b.primary);
    kit::label(kit, system_name(ui.remote_info->os), size, b.label);
}

void toolbar_row(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    kit.row(ImGui::GetFrameHeight(), [&] {
        remote_name(kit, ui);
        separator(kit);
        video_choices(kit, ui, requests);
        if (ui.host_allows_resize) fit_box(kit, ui, requests);
        separator(kit);
        sound_controls(kit, ui, requests);
        separator(kit);
        file_controls(kit, ui, requests);
        window_buttons(kit, ui, requests);
        far_end(kit, ui, requests);
    });
}

}  // namespace

void return_toolbar_at_top_edge(ViewerUi& ui, std::optional<Point> pointer) {
    if (!ui.toolbar_visible && pointer && pointer->y < toolbar_return_edge && ui.held_buttons.empty()) {
        ui.toolbar_visible = true;
    }
}

std::string_view system_name(proto::Platform os) {
    switch (os) {
        case proto::Platform::MacOs: return "macOS";
        case proto::Platform::Windows: return "Windows";
        case proto::Platform::Linux: return "Linux";
        case proto::Platform::Other: break;
    }
    return "Diğer";
}

std::string width_face(std::uint32_t width) {
    if (width == 0) return std::string(dil::cevir("Yerel"));
    return std::to_string(width) + "p";
}

std::optional<viewer::viewer_command::Resize> fit_switched(ViewerUi& ui) {
    ui.sent_fit.reset();
    ui.pending_fit.reset();
    if (ui.fit_resolution) return std::nullopt;
    return viewer::viewer_command::Resize{0, 0};
}

float viewer_toolbar_height() { return panel_padding.y + ImGui::GetFrameHeight() + panel_bottom_margin; }

float viewer_toolbar_panel(kit::Ui& kit, ViewerUi& ui, float width, bool enabled, ToolbarRequests& requests) {
    if (!is_connected(ui) || !ui.toolbar_visible) return 0;
    const float height = viewer_toolbar_height();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({width, height});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(kit.brand().panel));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, panel_padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##arac-cubugu", nullptr, panel_flags);
    ImGui::BeginDisabled(!enabled);
    toolbar_row(kit, ui, requests);
    ImGui::EndDisabled();
    // The accent lies on the bottom of the panel's margin, across its width.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PushClipRect({0, 0}, {width, height});
    painter.AddRectFilled({0, height - accent_height}, {width, height}, kit::packed(kit.brand().accent));
    painter.PopClipRect();
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return height;
}

}  // namespace norvale::viewer_ui
