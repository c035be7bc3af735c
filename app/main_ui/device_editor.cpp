#include "app/main_ui/device_editor.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <functional>

#include "app/kit/fonts.hpp"
#include "app/kit/paint.hpp"
#include "app/main_ui/device_card.hpp"
#include "app/main_ui/device_text.hpp"
#include "app/main_ui/page_parts.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

void text_field(kit::Ui& ui, const char* id, std::string_view caption, std::string& value, std::string_view hint,
                ImGuiInputTextFlags flags = 0) {
    kit::caption_text(ui, ui.brand().label, caption);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 8});
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::InputTextWithHint(id, ui.shown(hint).c_str(), &value, flags);
    ImGui::PopStyleVar();
}

void note_field(kit::Ui& ui, std::string& note) {
    kit::caption_text(ui, ui.brand().label, dil::cevir("Not"));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 8});
    const float rows = 4 * ImGui::GetTextLineHeight() + 16;
    ImGui::InputTextMultiline("##not", &note, {ImGui::GetContentRegionAvail().x, rows});
    ImGui::PopStyleVar();
}

void os_choice(kit::Ui& ui, std::string& os) {
    kit::caption_text(ui, ui.brand().label, dil::cevir("Tür"));
    const std::array<std::pair<std::string_view, std::string_view>, 3> choices{
        {{"Windows", "windows"}, {"Mac", "macos"}, {dil::cevir("Belirtilmemiş"), ""}}};
    ui.row(ui.theme().widget_height, [&] {
        for (const auto& [shown, word] : choices) {
            const std::string& text = ui.shown(shown);
            const ImVec2 size{ImGui::CalcTextSize(text.c_str()).x + 16, ImGui::GetTextLineHeight() + 8};
            ui.place(size);
            if (ImGui::Selectable(text.c_str(), os == word, 0, size)) os = word;
        }
    });
}

void tint_choice(kit::Ui& ui, std::uint8_t& tint) {
    kit::caption_text(ui, ui.brand().label, dil::cevir("Renk"));
    ui.row(30, [&] {
        for (std::size_t i = 0; i < tints.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            ui.place({30, 30});
            const ImVec2 min = ImGui::GetCursorScreenPos();
            if (ImGui::InvisibleButton("renk", {30, 30})) tint = static_cast<std::uint8_t>(i);
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::SetTooltip("%s", ui.shown(dil::cevir(tints[i].name)).c_str());
            }
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            kit::fill_gradient_rounded_rect(painter, {{min.x + 3, min.y + 3}, {min.x + 27, min.y + 27}}, 12, 12,
                                            tints[i].top, tints[i].bottom);
            if (tint == i) kit::draw_circle(painter, {min.x + 15, min.y + 15}, 14, kit::stroke(2, ui.brand().primary));
            ImGui::PopID();
        }
    });
}

void switch_row(kit::Ui& ui, bool& on, std::string_view text) {
    ui.row(ui.theme().widget_height, [&] {
        kit::toggle_switch(ui, on);
        kit::label(ui, text, ui.theme().body.size, ui.brand().text);
    });
}

void password_section(kit::Ui& ui, DeviceEditor& editor) {
    text_field(ui, "##kayitli-parola", dil::cevir("Kayıtlı parola"), editor.password,
               editor.password_saved ? dil::cevir("Kayıtlı — değiştirmek için yeni parolayı yaz")
                                     : dil::cevir("Boş bırakırsan her bağlantıda sorulur"),
               ImGuiInputTextFlags_Password);
    kit::label(ui,
               dil::cevir("Parola işletim sisteminin anahtar zincirinde saklanır; Norvale'ın ayar dosyasına "
                          "yazılmaz."),
               11, ui.brand().label, ImGui::GetContentRegionAvail().x);
    if (editor.password_saved) switch_row(ui, editor.forget_password, dil::cevir("Kayıtlı parolayı sil"));
}

EditorAnswer button_row(kit::Ui& ui, const DeviceEditor& editor, bool escape) {
    const brand::Brand& b = ui.brand();
    bool remove = false;
    bool cancel = false;
    bool save = false;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    if (editor.key) ui.row(38, [&] { remove = kit::danger_button(ui, dil::cevir("Sil"), {0, 38}); });
    ImGui::SetCursorScreenPos(top);
    ui.right_to_left = !ui.right_to_left;
    ui.row(38, [&] {
        save = kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Kaydet"), {96, 38});
        cancel = kit::outlined_button(ui, b.panel, b.text, dil::cevir("Vazgeç"), {96, 38});
    });
    ui.right_to_left = !ui.right_to_left;
    return editor_answer(remove, cancel, save, escape);
}

constexpr float tile_height = 96;
constexpr float window_margin = 24;

// Below the tile: the fields in a child, 16 of space above and 22 at the
// sides, then the footer in the dialog itself, 22 at the sides and 16 of
// space below. The child is as high as its content was last frame, yet no
// higher than the window leaves, less its margins, for the rest of the
// dialog as it was last frame: a lower window scrolls the fields and never
// hides the footer.
void body_and_footer(const std::function<void()>& body, const std::function<void()>& footer) {
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    float& content = *storage.GetFloatRef(ImGui::GetID("govde-yuksekligi"), 0);
    float& rest = *storage.GetFloatRef(ImGui::GetID("govde-disi"), 0);
    const float room = ImGui::GetMainViewport()->Size.y - 2 * window_margin - rest;
    const float shown = std::max(1.0F, std::min(content, room));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::BeginChild("##duzenleyici-govde", {device_editor_width, shown}, false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    kit::add_space(16);
    inset(22, 22, body);
    content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    inset(22, 22, footer);
    kit::add_space(16);
    // The dialog has no padding and never scrolls: its height is where its
    // cursor ends.
    rest = ImGui::GetCursorPosY() - shown;
}

}  // namespace

EditorAnswer device_editor(kit::Ui& ui, DeviceEditor& editor, bool escape) {
    const brand::Brand& b = ui.brand();
    device_tile(ui, {device_editor_width, tile_height}, editor.tint, editor.os, 44, 42);
    EditorAnswer answer = EditorAnswer::none;
    body_and_footer(
        [&] {
            kit::bold_label(ui, editor.key ? dil::cevir("Cihazı Düzenle") : dil::cevir("Cihaz Ekle"), 18, b.text);
            kit::label(ui, dil::cevir("Bağlanacağın bilgisayarın bilgileri"), ui.theme().body.size, b.label);
            kit::add_space(6);
            text_field(ui, "##ad", dil::cevir("Ad"), editor.name, dil::cevir("Örn. Oda bilgisayarı"));
            text_field(ui, "##hedef", dil::cevir("ID ya da IP adresi"), editor.target, "123 456 789 ya da 10.0.0.5");
            os_choice(ui, editor.os);
            text_field(ui, "##grup", dil::cevir("Grup / klasör"), editor.group,
                       dil::cevir("Örn. Bilgi İşlem · boş bırakılabilir"));
            text_field(ui, "##etiketler", dil::cevir("Etiketler"), editor.tags_text,
                       dil::cevir("virgülle ayır: laboratuvar, kat-3"));
            note_field(ui, editor.note);
            password_section(ui, editor);
            tint_choice(ui, editor.tint);
            kit::add_space(4);
            switch_row(ui, editor.favorite, dil::cevir("Favorilerde göster"));
        },
        [&] {
            kit::add_space(4);
            if (editor.error) notice_card(ui, dil::cevir(*editor.error));
            kit::add_space(10);
            answer = button_row(ui, editor, escape);
        });
    return answer;
}

}  // namespace norvale::main_ui
