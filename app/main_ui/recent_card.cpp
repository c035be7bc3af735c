#include "app/main_ui/recent_card.hpp"

#include <imgui.h>

#include "app/main_ui/setting_row.hpp"
#include "core/dil/dil.hpp"
#include "core/gunluk/csv.hpp"

namespace norvale::main_ui {

std::vector<RecentItem> recent_items(std::span<const gunluk::Kayit> history) {
    std::vector<RecentItem> items;
    for (const auto& record : history) {
        if (items.size() == recent_items_max) break;
        if (record.rol != "izleyici") continue;
        items.push_back({.title = record.cihaz.empty() ? record.hedef : record.cihaz,
                         .subtitle = gunluk::tarih_metni(record.baslangic),
                         .length = gunluk::sure_metni(record.sure)});
    }
    return items;
}

bool recent_connections_list(kit::Ui& ui, std::span<const RecentItem> items) {
    const brand::Brand& b = ui.brand();
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    std::vector<SettingRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        rows.push_back({item.title, item.subtitle, [&ui, &b, &item] { kit::label(ui, item.length, 12, b.label); }});
    }
    setting_rows(ui, rows);
    kit::add_space(6);
    const bool see_all = kit::outlined_button(ui, b.panel, b.text, dil::cevir("Tümünü gör"));
    kit::add_space(6);
    return see_all;
}

}  // namespace norvale::main_ui
