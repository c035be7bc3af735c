#include "app/main_ui/device_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/modal.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/main_ui/page_parts.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

constexpr float radius = 14;
constexpr float band_height = 108;
constexpr kit::Colour white{255, 255, 255, 255};

// Text at `at` in `style`, clipped to `clip`.
void text_at(kit::Ui& ui, ImVec2 at, kit::TextStyle style, kit::Colour colour, std::string_view text,
             const ImVec4* clip = nullptr) {
    const std::string& shown = ui.shown(text);
    ImGui::GetWindowDrawList()->AddText(ui.font(style), style.size, at, kit::packed(colour), shown.data(),
                                        shown.data() + shown.size(), 0, clip);
}

void card_body(kit::Ui& ui, const ImRect& r, const config::SavedDevice& device, bool hovered) {
    const brand::Brand& b = ui.brand();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::draw_shadow(painter, r.Min, r.Max, radius, {0, hovered ? 6.0F : 2.0F}, hovered ? 18.0F : 10.0F,
                     kit::scale(b.primary, hovered ? 0.14F : 0.07F));
    painter.AddRectFilled(r.Min, r.Max, kit::packed(b.panel), radius);
    const Tint& tint = tint_of(device.tint);
    kit::fill_gradient_rounded_rect(painter, {r.Min, {r.Max.x, r.Min.y + band_height}}, radius, 0, tint.top,
                                    tint.bottom);
    const ImVec2 icon{r.GetCenter().x, r.Min.y + 58};
    kit::draw_soft_halo(painter, icon, 50);
    kit::draw_os_icon(painter, icon.x, icon.y, hovered ? 52 : 48, device.os);
    if (const auto badge = os_badge(device.os)) {
        const kit::TextStyle style{kit::bold_family, 10.5F};
        const ImVec2 size =
            ui.font(style)->CalcTextSizeA(style.size, FLT_MAX, 0, badge->data(), badge->data() + badge->size());
        const ImVec2 pill{r.Min.x + 10, r.Min.y + 10};
        painter.AddRectFilled(pill, {pill.x + size.x + 12, pill.y + size.y + 5}, IM_COL32(0, 0, 0, 45), 7);
        painter.AddText(ui.font(style), style.size, {r.Min.x + 16, r.Min.y + 12.5F}, kit::packed(white), badge->data(),
                        badge->data() + badge->size());
    }
    painter.AddRect(r.Min, r.Max, kit::packed(hovered ? b.accent : b.border), radius, 0, 1);
}

void card_lines(kit::Ui& ui, const ImRect& r, const config::SavedDevice& device, OnlineState state, std::uint64_t now) {
    const brand::Brand& b = ui.brand();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    float indent = 0;
    if (state != OnlineState::unknown) {
        const kit::Colour dot = state == OnlineState::online ? b.success : brand::mix(b.label, b.panel, 0.55F);
        kit::fill_circle(painter, {r.Min.x + 19, r.Min.y + 127}, 4.5F, dot);
        indent = 13;
    }
    const kit::TextStyle name_style{kit::bold_family, 14.5F};
    const float name_width = card_width - 46 - indent;
    const std::string name = cut_to_width(*ui.font(name_style), name_style.size, device.name, name_width);
    const ImVec2 name_at{r.Min.x + 14 + indent, r.Min.y + 118};
    const ImVec4 name_clip{name_at.x, name_at.y, name_at.x + name_width, name_at.y + name_style.size * 1.3F};
    text_at(ui, name_at, name_style, b.text, name, &name_clip);
    text_at(ui, {r.Min.x + 14, r.Min.y + 140}, {kit::proportional_family, 12.5F}, b.label,
            format_device_id(device.target));
    const ImVec4 detail_clip{r.Min.x + 14, r.Min.y + 158, r.Max.x - 14, r.Min.y + 174};
    text_at(ui, {r.Min.x + 14, r.Min.y + 160}, {kit::proportional_family, 11.5F},
            brand::mix(b.label, b.background, 0.25F), detail_line(device, now), &detail_clip);
    if (device.parola_kayitli) kit::draw_shield_check_icon(painter, r.Max.x - 24, r.Min.y + 164, 6.5F, b.success);
}

// A clickable area over the card; whether the pointer is over it.
bool hover_button(const char* id, ImVec2 centre, ImVec2 size, bool& clicked) {
    ImGui::SetCursorScreenPos({centre.x - size.x / 2, centre.y - size.y / 2});
    clicked = ImGui::InvisibleButton(id, size);
    return ImGui::IsItemHovered();
}

void star_button(kit::Ui& ui, const ImRect& r, const config::SavedDevice& device, CardClicks& clicks) {
    const ImVec2 centre{r.Max.x - 20, r.Min.y + 20};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hover_button("yildiz", centre, {28, 28}, clicks.star)) {
        kit::fill_circle(painter, centre, 14, kit::Colour{40, 40, 40, 40});
        ImGui::SetTooltip(
            "%s", ui.shown(device.favorite ? dil::cevir("Favorilerden çıkar") : dil::cevir("Favorilere ekle")).c_str());
    }
    kit::draw_star_icon(painter, centre.x, centre.y, 8.5F, device.favorite ? ui.brand().accent : white,
                        device.favorite);
}

void menu_button(kit::Ui& ui, const ImRect& r, CardClicks& clicks) {
    const brand::Brand& b = ui.brand();
    const ImVec2 centre{r.Max.x - 20, r.Min.y + 128};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const bool hovered = hover_button("menu", centre, {26, 22}, clicks.menu);
    if (hovered) {
        painter.AddRectFilled({centre.x - 13, centre.y - 11}, {centre.x + 13, centre.y + 11},
                              kit::packed(brand::mix(b.panel, b.primary, 0.08F)), 7);
        ImGui::SetTooltip("%s", ui.shown(dil::cevir("Cihazı düzenle")).c_str());
    }
    for (const float dx : {-5.0F, 0.0F, 5.0F}) {
        kit::fill_circle(painter, {centre.x + dx, centre.y}, 1.6F, hovered ? b.primary : b.label);
    }
}

std::optional<CardAction> card_menu(kit::Ui& ui, const config::SavedDevice& device) {
    std::optional<CardAction> chosen;
    if (!ImGui::BeginPopupContextItem("kart-menu")) return chosen;
    if (ImGui::MenuItem(ui.shown(dil::cevir("Bağlan")).c_str())) chosen = CardAction::connect;
    const auto favourite = device.favorite ? dil::cevir("Favorilerden çıkar") : dil::cevir("Favorilere ekle");
    if (ImGui::MenuItem(ui.shown(favourite).c_str())) chosen = CardAction::toggle_favorite;
    if (ImGui::MenuItem(ui.shown(dil::cevir("Düzenle…")).c_str())) chosen = CardAction::edit;
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, kit::straight(ui.brand().error));
    if (ImGui::MenuItem(ui.shown(dil::cevir("Sil")).c_str())) chosen = CardAction::remove;
    ImGui::PopStyleColor();
    ImGui::EndPopup();
    return chosen;
}

}  // namespace

std::optional<CardAction> device_card(kit::Ui& ui, const config::SavedDevice& device, OnlineState state,
                                      std::uint64_t now) {
    ui.place({card_width, card_height});
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect r{min, {min.x + card_width, min.y + card_height}};
    CardClicks clicks;
    // The star and the menu button come later and lie above the card: a
    // click on them is theirs alone.
    clicks.card = ImGui::InvisibleButton("kart", r.GetSize(), ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", ui.shown(card_tooltip(device, state, now)).c_str());
    }
    clicks.menu_choice = card_menu(ui, device);
    card_body(ui, r, device, hovered);
    card_lines(ui, r, device, state, now);
    star_button(ui, r, device, clicks);
    menu_button(ui, r, clicks);
    // The card's own area ends the item where the row goes on.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(r.GetSize());
    return card_action(clicks);
}

void device_tile(kit::Ui& ui, ImVec2 size, std::uint32_t tint, std::string_view os, float icon, float halo) {
    const ImRect tile = kit::allocate(ui, size);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const Tint& colours = tint_of(tint);
    kit::fill_gradient_rounded_rect(painter, tile, radius, radius, colours.top, colours.bottom);
    kit::draw_soft_halo(painter, tile.GetCenter(), halo);
    kit::draw_os_icon(painter, tile.GetCenter().x, tile.GetCenter().y, icon, os);
}

void two_buttons(kit::Ui& ui, float height, const std::function<void(ImVec2)>& first,
                 const std::function<void(ImVec2)>& second) {
    const float width = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ui.row(height, [&] {
        first({width, height});
        second({width, height});
    });
}

}  // namespace norvale::main_ui
