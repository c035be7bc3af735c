#include "app/main_ui/delete_confirm.hpp"

#include "app/main_ui/device_card.hpp"
#include "app/main_ui/page_parts.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {

DeleteAnswer delete_confirmation(kit::Ui& ui, std::string_view name) {
    const brand::Brand& b = ui.brand();
    DeleteAnswer answer = DeleteAnswer::none;
    kit::bold_label(ui, dil::bicimle(dil::cevir("“{}” silinsin mi?"), {name}), 17, b.text);
    kit::label(ui, dil::cevir("Cihaz kütüphaneden kaldırılır. Karşı taraftaki bilgisayar etkilenmez."),
               ui.theme().body.size, b.label, ImGui::GetContentRegionAvail().x);
    kit::add_space(10);
    two_buttons(
        ui, 38,
        [&](ImVec2 size) {
            if (kit::outlined_button(ui, b.panel, b.text, dil::cevir("Vazgeç"), size)) answer = DeleteAnswer::cancel;
        },
        [&](ImVec2 size) {
            if (kit::danger_button(ui, dil::cevir("Sil"), size)) answer = DeleteAnswer::confirm;
        });
    return answer;
}

}  // namespace norvale::main_ui
