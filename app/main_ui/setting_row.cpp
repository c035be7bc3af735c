#include "app/main_ui/setting_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/kit/fonts.hpp"
#include "app/main_ui/page_parts.hpp"

namespace norvale::main_ui {
namespace {

constexpr float value_share = 0.45F;
constexpr float help_size = 12;

}  // namespace

RowColumns row_columns(float width) {
    const float value = std::min(value_share * width, value_column_max);
    return {width - value, value};
}

void setting_row(kit::Ui& ui, const SettingRow& row) {
    const brand::Brand& b = ui.brand();
    const float width = ImGui::GetContentRegionAvail().x;
    const RowColumns columns = row_columns(width);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The label cell on the reading side.
    inset(ui.right_to_left ? columns.value : 0, ui.right_to_left ? 0 : columns.value, [&] {
        const std::array<Line, 2> lines{{{row.label, {kit::bold_family, ui.theme().body.size}, b.text},
                                         {row.help, {kit::proportional_family, help_size}, b.label}}};
        stacked_lines(ui, lines, columns.label);
    });
    const float height = std::max(ImGui::GetItemRectMax().y - top.y, ui.theme().widget_height);
    // The value from the far edge inwards, centred on the label cell.
    ImGui::SetCursorScreenPos(top);
    ui.right_to_left = !ui.right_to_left;
    ui.row(height, row.value);
    ui.right_to_left = !ui.right_to_left;
}

void row_separator(const kit::Ui& ui) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, {at.x + ImGui::GetContentRegionAvail().x, at.y},
                                        kit::packed(ui.brand().border), 1);
}

void setting_rows(kit::Ui& ui, std::span<const SettingRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) row_separator(ui);
        ImGui::PushID(static_cast<int>(i));
        kit::add_space(row_space);
        setting_row(ui, rows[i]);
        kit::add_space(row_space);
        ImGui::PopID();
    }
}

void switch_value(kit::Ui& ui, bool& setting, bool& changed) {
    if (kit::toggle_switch(ui, setting)) changed = true;
}

}  // namespace norvale::main_ui
