#include "app/main_ui/connect_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include "app/kit/fonts.hpp"
#include "app/main_ui/device_card.hpp"
#include "app/main_ui/device_text.hpp"
#include "app/main_ui/page_parts.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

// The password field; true when Enter was pressed in it.
bool password_field(kit::Ui& ui, ConnectDialog& dialog) {
    if (dialog.focus_password) {
        ImGui::SetKeyboardFocusHere();
        dialog.focus_password = false;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12, 9});
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    const bool entered = ImGui::InputTextWithHint(
        "##baglan-parola", ui.shown(dil::cevir("Boş bırakırsan karşı taraftan onay istenir")).c_str(), &dialog.password,
        ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopStyleVar();
    return entered;
}

// A text at the far end of the row that starts at `top`, `height` high.
void far_end_text(kit::Ui& ui, ImVec2 top, float height, std::string_view text, float size, kit::Colour colour) {
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font({kit::proportional_family, size});
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, shown.c_str());
    const float width = ImGui::GetContentRegionAvail().x;
    const float x = ui.right_to_left ? top.x : top.x + width - extent.x;
    ImGui::GetWindowDrawList()->AddText(font, size, {x, top.y + (height - extent.y) / 2}, kit::packed(colour),
                                        shown.c_str());
}

void paste_row(kit::Ui& ui, ConnectDialog& dialog, const std::function<std::string()>& clipboard) {
    const brand::Brand& b = ui.brand();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float height = ui.theme().widget_height;
    if (dialog.had_saved_password) far_end_text(ui, top, height, dil::cevir("anahtar zincirinden"), 11, b.success);
    ui.row(height, [&] {
        const std::string& link = ui.shown(dil::cevir("Panodan yapıştır"));
        ImFont* font = ui.font({kit::proportional_family, 12});
        const ImRect area = kit::allocate(ui, font->CalcTextSizeA(12, FLT_MAX, 0, link.c_str()));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddText(font, 12, area.Min, kit::packed(hovered ? b.primary_2 : b.primary),
                                            link.c_str());
        if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            // The password travels to the viewer as one line: a line break a
            // copy carried at its end would become part of it.
            std::string text = clipboard();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (!text.empty()) dialog.password = std::move(text);
        }
    });
}

}  // namespace

ConnectAnswer connect_dialog(kit::Ui& ui, ConnectDialog& dialog, bool escape,
                             const std::function<std::string()>& clipboard) {
    const brand::Brand& b = ui.brand();
    device_tile(ui, {connect_dialog_width, 104}, dialog.tint, dialog.os, 46, 46);
    bool connect = false;
    bool cancel = false;
    kit::add_space(16);
    inset(22, 22, [&] {
        kit::bold_label(ui, dialog.name.value_or(dialog.target), 18, b.text);
        kit::label(ui, format_device_id(dialog.target), ui.theme().body.size, b.label);
        kit::add_space(8);
        kit::caption_text(ui, b.label, dil::cevir("Karşı taraftaki Norvale şifresi"));
        connect = password_field(ui, dialog);
        paste_row(ui, dialog, clipboard);
        kit::add_space(4);
        ui.row(ui.theme().widget_height, [&] {
            kit::toggle_switch(ui, dialog.save_password);
            kit::label(ui, dil::cevir("Parolayı bu bilgisayarın anahtar zincirine kaydet"), 12, b.text);
        });
        kit::add_space(8);
        two_buttons(
            ui, 40,
            [&](ImVec2 size) { cancel = kit::outlined_button(ui, b.panel, b.text, dil::cevir("Vazgeç"), size); },
            [&](ImVec2 size) {
                connect = kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Bağlan"), size) || connect;
            });
        kit::add_space(16);
    });
    return connect_answer(connect, false, cancel, escape);
}

}  // namespace norvale::main_ui
