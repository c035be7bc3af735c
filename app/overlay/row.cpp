#include "app/overlay/row.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/overlay/labels.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"

namespace norvale::overlay {
namespace {

constexpr float icon_width = 34;
constexpr float icon_height = 40;
constexpr float direction_size = 11.5F;
constexpr float progress_size = 11;
constexpr float bar_height = 6;

float text_width(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// `text` cut at a letter and ended with "…" so that it fits `width`.
std::string fitted(ImFont* font, float size, std::string text, float width) {
    if (text_width(font, size, text) <= width) return text;
    std::string shorter;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        text::next_code_point(text, at);
        if (text_width(font, size, shorter + text.substr(from, at - from) + "…") > width) break;
        shorter.append(text, from, at - from);
    }
    return shorter + "…";
}

// One line of text on one line, placed as the page reads.
void line(kit::Ui& ui, std::string_view text, kit::TextStyle style, kit::Colour colour) {
    ImFont* font = ui.font(style);
    const std::string shown = fitted(font, style.size, kit::display_order(text), ImGui::GetContentRegionAvail().x);
    const ImRect area = kit::allocate(ui, {text_width(font, style.size, shown), style.size});
    ImGui::GetWindowDrawList()->AddText(font, style.size, area.Min, kit::packed(colour), shown.data(),
                                        shown.data() + shown.size());
}

float column_height(const kit::Ui& ui) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    return direction_size + ui.theme().body.size + bar_height + progress_size + 3 * spacing;
}

void draw_column(kit::Ui& ui, const Item& item, const RowColours& colours) {
    const CopyLabels labels = copy_item_labels(item.outgoing, item.name, item.current);
    line(ui, labels.direction, {kit::proportional_family, direction_size}, colours.muted);
    line(ui, dil::bicimle(dil::cevir("Dosya kopyalanıyor: {}"), {labels.file}),
         {kit::bold_family, ui.theme().body.size}, colours.icon);
    kit::progress_bar(ui, copy_fraction(item.done, item.total), colours.accent, colours.track);
    line(ui, copy_progress_text(item.done, item.total), {kit::proportional_family, progress_size}, colours.muted);
}

}  // namespace

void layout_row(kit::Ui& ui, const Item& item, const RowColours& colours) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float height = std::max(icon_height, column_height(ui));
    const float icon_x = ui.right_to_left ? start.x + width - icon_width : start.x;
    const ImVec2 centre{icon_x + icon_width / 2, start.y + height / 2};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::draw_document_icon(painter, centre.x - 3, centre.y, 11, colours.icon);
    kit::draw_arrow_icon(painter, centre.x + 9, centre.y + 6, colours.accent, item.outgoing);

    // The column is a child region of its own, so that the bar and a
    // right-to-left page's lines end where the column does.
    const float column_width = std::max(width - icon_width - spacing, 1.0F);
    ImGui::SetCursorScreenPos({ui.right_to_left ? start.x : start.x + icon_width + spacing, start.y});
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_NoSavedSettings;
    ImGui::BeginChild("satir", {column_width, height}, false, flags);
    draw_column(ui, item, colours);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, height});
}

}  // namespace norvale::overlay
