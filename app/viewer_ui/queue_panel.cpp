#include "app/viewer_ui/queue_panel.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/kit/fonts.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

namespace komut = kuyruk::komut;

constexpr float list_bottom_margin = 12;

void summary_row(kit::Ui& ui, const kuyruk::KuyrukOzeti& queue, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    split_row(
        ui,
        [&] {
            kit::bold_label(ui, dil::bicimle(dil::cevir("Kuyruk: {} öğe"), {std::to_string(queue.ogeler.size())}),
                            ui.theme().body.size, b.text);
            kit::label(ui, queue_amounts(queue), 12, b.label);
        },
        [&] {
            if (standard_button(ui, dil::cevir("Temizle"))) commands.emplace_back(komut::Temizle{});
            hover_text(dil::cevir("Biten öğeleri listeden çıkar"));
            const auto pause_text = queue.duraklatildi ? dil::cevir("Devam et") : dil::cevir("Duraklat");
            if (kit::outlined_button(ui, b.panel, b.text, pause_text)) {
                commands.emplace_back(komut::Duraklat{!queue.duraklatildi});
            }
            hover_text(dil::cevir("Duraklatılan aktarım, devam edildiğinde kaldığı yerden sürer"));
        });
}

// The name on one line, cut with an ellipsis where the row's right part starts.
void item_name(kit::Ui& ui, std::string_view name, float right_limit) {
    const std::string& shown = ui.shown(name);
    ImFont* font = ui.font({kit::proportional_family, 12.5F});
    const ImVec2 extent = font->CalcTextSizeA(12.5F, FLT_MAX, 0, shown.c_str());
    // The name follows the glyph.
    const float room = std::max(right_limit - ImGui::GetItemRectMax().x - ImGui::GetStyle().ItemSpacing.x, 0.0F);
    const ImRect area = kit::allocate(ui, {std::min(extent.x, room), extent.y});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (extent.x <= room) {
        painter.AddText(font, 12.5F, area.Min, kit::packed(ui.brand().text), shown.c_str());
        return;
    }
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, kit::straight(ui.brand().text));
    ImGui::RenderTextEllipsis(&painter, area.Min, {area.Max.x, area.Max.y + 1}, area.Max.x, area.Max.x, shown.c_str(),
                              nullptr, nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void item_row(kit::Ui& ui, const kuyruk::KuyrukOgesi& item, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    const bool failed = item.durum == kuyruk::OgeDurumu::Hata;
    ImGui::PushID(static_cast<int>(item.id));
    float right_part = 0;  // where the right end's items begin
    const auto status = item_status(item);
    const auto right = [&] {
        if (small_button(ui, "\u2715")) commands.emplace_back(komut::Kaldir{item.id});
        hover_text(dil::cevir("Kuyruktan çıkar"));
        if (failed && small_button(ui, dil::cevir("Yeniden dene"))) commands.emplace_back(komut::Yeniden{item.id});
        kit::label(ui, status, 11.5F, failed ? b.error : b.label);
        right_part = ImGui::GetItemRectMin().x - ImGui::GetStyle().ItemSpacing.x;
    };
    const auto left = [&] {
        const StateGlyph glyph = state_glyph(item);
        kit::bold_label(ui, glyph.glyph, ui.theme().body.size, b.*glyph.colour);
        item_name(ui, item.ad, right_part);
    };
    // The right end is laid out first so that the name knows where to stop.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    split_row(
        ui, [] {}, right);
    ImGui::SetCursorScreenPos(start);
    split_row(ui, left, [] {});
    ImGui::PopID();
}

}  // namespace

void queue_panel(kit::Ui& ui, const kuyruk::KuyrukOzeti& queue, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    summary_row(ui, queue, commands);
    kit::progress_bar(ui, queue_fraction(queue), b.primary, brand::mix(b.background, b.primary, 0.12F));
    kit::add_space(4);
    const float rows =
        static_cast<float>(queue.ogeler.size()) * (ui.theme().widget_height + ImGui::GetStyle().ItemSpacing.y);
    // At most 110 points, and no more than the window has left below.
    const float room = std::max(ImGui::GetContentRegionAvail().y - list_bottom_margin, ui.theme().widget_height);
    ImGui::BeginChild("##kuyruk-listesi", {0, std::min({rows, queue_list_height, room})}, false);
    for (const auto& item : queue.ogeler) item_row(ui, item, commands);
    ImGui::EndChild();
}

}  // namespace norvale::viewer_ui
