#include "app/main_ui/prompt.hpp"

#include <imgui_internal.h>

#include <string>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/main_ui/events.hpp"
#include "core/dil/dil.hpp"
#include "proto/metin.hpp"
#include "proto/perms.hpp"

namespace norvale::main_ui {

const std::array<PermissionRow, 7> permission_rows = {{
    {"input", dil::cevrilecek("Fare ve klavye denetimi"),
     dil::cevrilecek("Uzaktaki kişi bu bilgisayarı kullanabilir.")},
    {"clipboard", dil::cevrilecek("Pano"), dil::cevrilecek("Kopyalanan metin ve dosyalar iki yönde paylaşılır.")},
    {"file_send", dil::cevrilecek("Dosya gönderme"),
     dil::cevrilecek("Uzaktaki kişi bu bilgisayara dosya gönderebilir.")},
    {"file_browse", dil::cevrilecek("Uzak dosyalara göz atma"),
     dil::cevrilecek("Bu bilgisayardaki dosyaları listeleyip indirebilir, yükleyebilir.")},
    {"audio_out", dil::cevrilecek("Sistem sesini dinleme"),
     dil::cevrilecek("Bu bilgisayarda çalan ses karşı tarafa gider.")},
    {"audio_in", dil::cevrilecek("Mikrofonla konuşma"),
     dil::cevrilecek("Uzaktaki kişinin sesi bu bilgisayarda duyulur.")},
    {"restart", dil::cevrilecek("Yeniden başlatma"),
     dil::cevrilecek("Uzaktaki kişi bu bilgisayarı yeniden başlatabilir.")},
}};

namespace {

constexpr float tile_height = 96;
constexpr float margin_x = 24;
constexpr float margin_y = 18;
constexpr float body_width = prompt_width - 2 * margin_x;
constexpr kit::Colour tile_top{0xE1, 0xB7, 0x7E, 255};
constexpr kit::Colour tile_bottom{0xC4, 0x93, 0x4F, 255};
constexpr kit::Colour white{255, 255, 255, 255};

// One line of text in `family` at `size`, placed as the layout's next item.
void text_line(kit::Ui& ui, std::string_view family, float size, kit::Colour colour, std::string_view text) {
    const std::string shown = kit::display_order(text);
    ImFont* font = ui.font({family, size});
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size());
    ui.place(extent);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, at, kit::packed(colour), shown.data(), shown.data() + shown.size());
}

void regular(kit::Ui& ui, float size, kit::Colour colour, std::string_view text) {
    text_line(ui, kit::proportional_family, size, colour, text);
}

void monitor_outline(ImDrawList& painter, ImVec2 centre) {
    const kit::Stroke line = kit::stroke(2.6F, white);
    const ImVec2 screen_centre{centre.x, centre.y - 4.4F};
    const ImVec2 min{screen_centre.x - 22, screen_centre.y - 13.64F};
    const ImVec2 max{screen_centre.x + 22, screen_centre.y + 13.64F};
    painter.AddRect(min, max, kit::packed(white), 3, ImDrawFlags_None, line.width);
    const ImVec2 stand_end{screen_centre.x, max.y + 7.92F};
    kit::draw_line(painter, {screen_centre.x, max.y}, stand_end, line);
    kit::draw_line(painter, {stand_end.x - 8.8F, stand_end.y}, {stand_end.x + 8.8F, stand_end.y}, line);
}

// The header tile: the graded tile, its halo and the system's picture.
void approval_header(const PendingApproval& request) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect tile{min, {min.x + prompt_width, min.y + tile_height}};
    ImGui::Dummy(tile.GetSize());
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::fill_gradient_rounded_rect(painter, tile, 14, 0, tile_top, tile_bottom);
    const ImVec2 centre = tile.GetCenter();
    kit::draw_soft_halo(painter, centre, 44);
    if (request.os == proto::Platform::MacOs) {
        kit::draw_os_icon(painter, centre.x, centre.y, 44, "macos");
    } else {
        monitor_outline(painter, centre);
    }
}

void key_line(kit::Ui& ui, const PendingApproval& request) {
    const brand::Brand& b = ui.brand();
    if (request.fingerprint.empty()) {
        regular(ui, 11.5F, b.warning, dil::cevir("Cihaz anahtarı bildirilmedi (eski sürüm)"));
        return;
    }
    const kit::Colour colour = request.known ? b.success : b.label;
    ui.row(18, [&] {
        ui.place({18, 18});
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        ImGui::Dummy({18, 18});
        kit::draw_shield_check_icon(*ImGui::GetWindowDrawList(), cell.x + 9, cell.y + 9, 7.5F, colour);
        regular(ui, 11.5F, colour, peer_text(request.fingerprint));
        regular(ui, 11.5F, b.label, request.known ? dil::cevir("bilinen cihaz") : dil::cevir("ilk kez bağlanıyor"));
    });
}

void view_row(kit::Ui& ui) {
    const brand::Brand& b = ui.brand();
    ui.row(ui.theme().widget_height, [&] {
        ui.place({18, 18});
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        ImGui::Dummy({18, 18});
        const ImVec2 c{cell.x + 9, cell.y + 9};
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        kit::fill_circle(painter, c, 7, b.success);
        const std::array<ImVec2, 3> check{{{c.x - 3.5F, c.y}, {c.x - 1.05F, c.y + 2.45F}, {c.x + 3.5F, c.y - 2.45F}}};
        kit::draw_path(painter, check, false, kit::stroke(1.6F, white));
        regular(ui, ui.theme().body.size, b.text, dil::cevir("Ekranı izleme (zorunlu)"));
    });
}

void permission_switches(kit::Ui& ui, PendingApproval& request) {
    for (const PermissionRow& row : permission_rows) {
        if (!proto::izin_oku(request.offered, row.key)) continue;
        // The switch and its title 4 apart.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, ImGui::GetStyle().ItemSpacing.y});
        ui.row(ui.theme().widget_height, [&] {
            bool on = proto::izin_oku(request.chosen, row.key);
            ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
            if (kit::toggle_switch(ui, on)) proto::izin_yaz(request.chosen, row.key, on);
            ImGui::PopID();
            regular(ui, ui.theme().body.size, ui.brand().text, dil::cevir(row.title));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(dil::cevir(row.description)).c_str());
        });
        ImGui::PopStyleVar();
    }
    request.chosen.view = true;
}

}  // namespace

std::string prompt_subtitle(const PendingApproval& request) {
    std::string subtitle = peer_text(request.viewer_name);
    if (!request.proof_name.empty() && request.proof_name != request.viewer_name) {
        subtitle += " · " + peer_text(request.proof_name);
    }
    return subtitle + " · " + std::string(proto::platform_name(request.os));
}

std::optional<host::ApprovalAnswer> approval_prompt(kit::Ui& ui, PendingApproval& request, Clock::time_point now,
                                                    Clock::time_point answerable_from) {
    const brand::Brand& b = ui.brand();
    approval_header(request);
    ImGui::Indent(margin_x);
    kit::add_space(margin_y);
    text_line(ui, kit::bold_family, 18, b.text, dil::cevir("Gelen bağlantı isteği"));
    text_line(ui, kit::bold_family, 15, b.primary, prompt_subtitle(request));
    key_line(ui, request);
    kit::add_space(6);
    regular(ui, 12, b.label, dil::cevir("İstenen yetkiler (tek tek kapatabilirsiniz)"));
    kit::add_space(2);
    view_row(ui);
    permission_switches(ui, request);
    kit::add_space(4);
    const std::string seconds = std::to_string(remaining_seconds(request.arrived, now));
    regular(ui, ui.theme().body.size, b.label,
            dil::bicimle(dil::cevir("{} sn içinde otomatik reddedilecek"), {seconds}));
    kit::add_space(10);
    const bool answerable = now >= answerable_from;
    std::optional<host::ApprovalAnswer> decision;
    if (kit::outlined_button(ui, b.panel, b.text, dil::cevir("Yalnız izlesin"), {body_width, 34}) && answerable) {
        decision = proto::SessionPerms{.view = true};
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s",
                          std::string(dil::cevir("Ekranı görür; fare, klavye, pano, dosya ve ses kapalı.")).c_str());
    }
    kit::add_space(6);
    const float column = (body_width - ImGui::GetStyle().ItemSpacing.x) / 2;
    ui.row(42, [&] {
        if (kit::outlined_button(ui, b.panel, b.text, dil::cevir("Reddet"), {column, 42}) && answerable) {
            decision = host::ApprovalAnswer{};
        }
        if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Kabul et"), {column, 42}) && answerable) {
            decision = request.chosen;
        }
    });
    kit::add_space(margin_y);
    ImGui::Unindent(margin_x);
    return decision;
}

}  // namespace norvale::main_ui
