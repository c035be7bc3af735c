#include "app/kit/gallery.hpp"

#include <array>

#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"

namespace norvale::kit {
namespace {

constexpr float icon_box = 28;

// One icon in a box of its own in the current row.
template <typename Draw>
void icon(Ui& ui, Draw draw) {
    ui.place({icon_box, icon_box});
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy({icon_box, icon_box});
    draw(*ImGui::GetWindowDrawList(), min.x + icon_box / 2, min.y + icon_box / 2);
}

void icon_row(Ui& ui) {
    const Colour ink = ui.brand().primary;
    full_width_row(ui, [&] {
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_arrow_icon(p, x, y, ink, true); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_arrow_icon(p, x, y, ink, false); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_shield_check_icon(p, x, y, 10, ink); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_refresh_icon(p, x, y, 9, ink); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_speaker_icon(p, x - 3, y, 8, ink, true); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_speaker_icon(p, x - 3, y, 8, ink, false); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_broadcast_icon(p, x, y, 12, ink); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_microphone_icon(p, x, y, ink, true); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_microphone_icon(p, x, y, ink, false); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_document_icon(p, x, y, 10, ink); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_star_icon(p, x, y, 11, ink, false); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_star_icon(p, x, y, 11, ink, true); });
        icon(ui, [&](ImDrawList& p, float x, float y) { draw_notice_mark(p, x, y, ui.brand().error); });
    });
    full_width_row(ui, [&] {
        icon(ui, [&](ImDrawList& p, float x, float y) {
            p.AddRectFilled({x - 14, y - 14}, {x + 14, y + 14}, packed(ui.brand().primary), 6);
            draw_os_icon(p, x, y, 20, "windows");
        });
        icon(ui, [&](ImDrawList& p, float x, float y) {
            p.AddRectFilled({x - 14, y - 14}, {x + 14, y + 14}, packed(ui.brand().primary), 6);
            draw_os_icon(p, x, y, 20, "MacOS");
        });
        icon(ui, [&](ImDrawList& p, float x, float y) {
            fill_gradient_rounded_rect(p, {{x - 14, y - 14}, {x + 14, y + 14}}, 8, 2, ui.brand().primary,
                                       ui.brand().accent);
        });
        icon(ui, [&](ImDrawList& p, float x, float y) {
            p.AddRectFilled({x - 14, y - 14}, {x + 14, y + 14}, packed(ui.brand().primary_2), 6);
            draw_soft_halo(p, {x, y}, 13);
        });
    });
}

// The widgets with texts of one script.
void script_rows(Ui& ui, const std::array<std::string_view, 6>& texts, GalleryState& state) {
    const brand::Brand& b = ui.brand();
    ImGui::PushID(texts[0].data(), texts[0].data() + texts[0].size());
    section_heading(ui, texts[0]);
    full_width_row(ui, [&] {
        filled_button(ui, b.primary, b.primary_text, texts[1]);
        outlined_button(ui, b.panel, b.text, texts[2]);
        danger_button(ui, texts[3]);
        toggle_switch(ui, state.first_switch);
        toggle_switch(ui, state.second_switch);
    });
    caption_text(ui, b.label, texts[4]);
    notice_row(ui, texts[5]);
    progress_bar(ui, 0.4F, b.primary, b.border);
    ImGui::PopID();
}

}  // namespace

void draw_gallery(Ui& ui, GalleryState& state) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.Pos);
    ImGui::SetNextWindowSize(viewport.Size);
    ImGui::Begin("##gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushFont(ui.font(ui.theme().body));
    ImGui::Columns(2, "##halves", false);
    ui.right_to_left = false;
    icon_row(ui);
    script_rows(ui,
                {"Bağlantılar", "Bağlan", "İptal", "Geçmişi sil", "KİMLİĞİNİZ", "Sunucuya ulaşılamadı: zaman aşımı"},
                state);
    progress_bar(ui, 0, ui.brand().primary, ui.brand().border);
    progress_bar(ui, 1.5F, ui.brand().primary, ui.brand().border);
    script_rows(ui,
                {"Подключения", "Подключить", "Отмена", "Очистить журнал", "ВАШ ИДЕНТИФИКАТОР", "Сервер недоступен"},
                state);
    ImGui::NextColumn();
    ui.right_to_left = true;
    icon_row(ui);
    script_rows(ui, {"الاتصالات", "اتصال", "إلغاء", "مسح السجل", "المعرّف الخاص بك", "جهاز معروف: 7-CP (987 654 321)"},
                state);
    script_rows(ui, {"اتصال‌ها", "اتصال", "لغو", "پاک کردن تاریخچه", "شناسه شما", "سرور در دسترس نیست"},
                state);
    ui.right_to_left = false;
    ImGui::Columns(1);
    ImGui::PopFont();
    ImGui::End();
}

}  // namespace norvale::kit
