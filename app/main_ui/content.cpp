#include "app/main_ui/content.hpp"

#include <imgui.h>

#include <string>

#include "app/main_ui/devices_page.hpp"
#include "app/main_ui/page_parts.hpp"
#include "app/main_ui/window.hpp"
#include "app/overlay/row.hpp"

namespace norvale::main_ui {

Section shown_page(Section section) {
    switch (section) {
        case Section::cihazlar:
        case Section::favoriler:
        case Section::ortak:
        case Section::gecmis:
        case Section::ayarlar: return section;
        case Section::bu_cihaz: break;
    }
    return Section::bu_cihaz;
}

void file_copy_cards(kit::Ui& ui, const Transfers& transfers) {
    const brand::Brand& b = ui.brand();
    const CardLook look{
        .fill = brand::mix(b.panel, b.accent, 0.18F), .outline = b.accent, .radius = 12, .margin = {14, 10}};
    const overlay::RowColours colours{
        .icon = b.text, .muted = b.label, .accent = b.primary, .track = brand::mix(b.panel, b.border, 0.6F)};
    for (const auto& [id, copy] : transfers) {
        ImGui::PushID(static_cast<int>(id));
        card(ui, look, [&] {
            overlay::layout_row(ui,
                                {.outgoing = copy.outgoing,
                                 .name = copy.name,
                                 .current = copy.current,
                                 .done = copy.done,
                                 .total = copy.total},
                                colours);
        });
        ImGui::PopID();
        kit::add_space(10);
    }
}

void main_content(kit::Ui& ui, MainUi& state, const UpdateCheckCopy& check) {
    update_banner(ui, check, state.host);
    const Section page = shown_page(state.section);
    // This device's page shows the copies below its server notice.
    if (page != Section::bu_cihaz) file_copy_cards(ui, state.host_state.transfers);
    if (page == Section::bu_cihaz) this_device_page(ui, state);
    if (page == Section::cihazlar || page == Section::favoriler)
        device_list_page(ui, state, page == Section::favoriler);
    // The other sections' pages come with the shared book, the history and
    // the settings.
}

}  // namespace norvale::main_ui
