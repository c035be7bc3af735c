// The rows the this-device page's cards are lists of: a label cell (bold
// label, help below) on the reading side and a value widget from the far
// edge inwards, 6 of space above and below each row and a separator only
// between rows.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/kit/widgets.hpp"

namespace norvale::main_ui {

// A row `width` wide: the value column is min(0.45 × width, 220), the label
// column the rest.
struct RowColumns {
    float label = 0;
    float value = 0;
    bool operator==(const RowColumns&) const = default;
};
inline constexpr float value_column_max = 220;
RowColumns row_columns(float width);

struct SettingRow {
    std::string_view label;  // translated, or data
    std::string_view help;   // translated; empty: no help line
    std::function<void()> value;
};
void setting_row(kit::Ui& ui, const SettingRow& row);

// The space above and below each row of a list.
inline constexpr float row_space = 6;
// The line between two rows: 1 in the brand's border colour across the
// space left, at the cursor.
void row_separator(const kit::Ui& ui);

// The rows as a list; the separators in the brand's border colour.
void setting_rows(kit::Ui& ui, std::span<const SettingRow> rows);

// A switch on `setting` that sets `changed` when it is flipped (never
// clears it).
void switch_value(kit::Ui& ui, bool& setting, bool& changed);

}  // namespace norvale::main_ui
