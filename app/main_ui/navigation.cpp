#include "app/main_ui/navigation.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/main_ui/page_parts.hpp"
#include "app/main_ui/window.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/textures.hpp"

namespace norvale::main_ui {
namespace {

constexpr kit::Colour white{255, 255, 255, 255};
constexpr float item_height = 36;
constexpr float item_gap = 2;
constexpr std::string_view program_version = "0.3.1";

std::optional<std::string> badge_of(std::size_t count) {
    if (count == 0) return std::nullopt;
    return std::to_string(count);
}

void draw_monitor(ImDrawList& painter, ImVec2 c, kit::Colour colour) {
    const kit::Stroke line = kit::stroke(1.6F, colour);
    painter.AddRect({c.x - 8.5F, c.y - 6.97F}, {c.x + 8.5F, c.y + 3.57F}, kit::packed(colour), 1, 0, 1.6F);
    const float foot = c.y + 3.57F + 3.06F;
    kit::draw_line(painter, {c.x, c.y + 3.57F}, {c.x, foot}, line);
    kit::draw_line(painter, {c.x - 3.4F, foot}, {c.x + 3.4F, foot}, line);
}

void draw_gear(ImDrawList& painter, ImVec2 c, kit::Colour colour) {
    for (int spoke = 0; spoke < 8; ++spoke) {
        const float angle = static_cast<float>(spoke) * std::numbers::pi_v<float> / 4;
        const ImVec2 way{std::cos(angle), std::sin(angle)};
        kit::draw_line(painter, {c.x + way.x * 4.65F, c.y + way.y * 4.65F}, {c.x + way.x * 7.5F, c.y + way.y * 7.5F},
                       kit::stroke(2.4F, colour));
    }
    kit::draw_circle(painter, c, 4.65F, kit::stroke(1.95F, colour));
    kit::fill_circle(painter, c, 1.5F, colour);
}

void draw_item_icon(ImDrawList& painter, Section section, ImVec2 c, kit::Colour colour, bool selected) {
    switch (section) {
        case Section::cihazlar: draw_monitor(painter, c, colour); return;
        case Section::favoriler: kit::draw_star_icon(painter, c.x, c.y, 8.5F, colour, selected); return;
        case Section::ortak: kit::draw_broadcast_icon(painter, c.x, c.y, 8, colour); return;
        case Section::bu_cihaz: kit::draw_broadcast_icon(painter, c.x, c.y, 9, colour); return;
        case Section::gecmis: kit::draw_document_icon(painter, c.x, c.y, 8, colour); return;
        case Section::ayarlar: draw_gear(painter, c, colour); return;
    }
}

void text_at(ImDrawList& painter, ImFont* font, float size, ImVec2 at, kit::Colour colour, const std::string& text) {
    painter.AddText(font, size, at, kit::packed(colour), text.data(), text.data() + text.size());
}

// One item; true when activated.
bool nav_item(kit::Ui& ui, const NavItem& item, bool selected) {
    const brand::Brand& b = ui.brand();
    const ImRect area = [&] {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        return ImRect{min, {min.x + ImGui::GetContentRegionAvail().x, min.y + item_height}};
    }();
    ImGui::PushID(static_cast<int>(item.section));
    const bool clicked = ImGui::InvisibleButton("ogeler", area.GetSize());
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (selected) {
        painter.AddRectFilled(area.Min, area.Max, kit::packed(b.primary), 9);
    } else if (hovered) {
        painter.AddRectFilled(area.Min, area.Max, kit::packed(brand::mix(b.panel, b.primary, 0.06F)), 9);
    }
    const float middle = area.GetCenter().y;
    draw_item_icon(painter, item.section, {area.Min.x + 20, middle}, selected ? b.accent : b.primary, selected);
    ImFont* bold = ui.font({kit::bold_family, 14});
    const std::string& title = ui.shown(dil::cevir(item.title));
    const ImVec2 title_size = bold->CalcTextSizeA(14, FLT_MAX, 0, title.c_str());
    text_at(painter, bold, 14, {area.Min.x + 40, middle - title_size.y / 2}, selected ? white : b.text, title);
    if (item.badge) {
        ImFont* small = ui.font({kit::bold_family, 11});
        const ImVec2 text = small->CalcTextSizeA(11, FLT_MAX, 0, item.badge->c_str());
        const ImRect pill{{area.Max.x - 10 - text.x - 12, middle - 9}, {area.Max.x - 10, middle + 9}};
        painter.AddRectFilled(pill.Min, pill.Max, kit::packed(selected ? b.accent : b.primary), 9);
        text_at(painter, small, 11, {pill.GetCenter().x - text.x / 2, middle - text.y / 2},
                selected ? b.primary : white, *item.badge);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    kit::add_space(item_gap);
    return clicked;
}

void brand_header(kit::Ui& ui, std::optional<ui_yazilim::TextureId> logo) {
    const brand::Brand& b = ui.brand();
    ui.row(40, [&] {
        const ImRect mark = kit::allocate(ui, {40, 40});
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        const ImVec2 c = mark.GetCenter();
        kit::fill_circle(painter, c, 20, white);
        kit::draw_circle(painter, c, 20, kit::stroke(2, b.accent));
        if (logo) painter.AddImage(qel_cizici::imgui_texture_id(*logo), {c.x - 16, c.y - 16}, {c.x + 16, c.y + 16});
        const std::array<Line, 2> lines{{{b.product_name, {kit::bold_family, 17}, b.primary},
                                         {dil::cevir(b.organization), {kit::proportional_family, 11}, b.label}}};
        stacked_lines(ui, lines);
    });
}

// The footer's parts are laid out from the bottom up: each is given the
// bottom edge it stands on and returns its top.
struct FooterSpan {
    float left = 0;
    float width = 0;
};

float version_line(kit::Ui& ui, FooterSpan span, float bottom) {
    const std::string& version = ui.shown(dil::bicimle(dil::cevir("Sürüm {}"), {std::string(program_version)}));
    ImFont* small = ui.font({kit::proportional_family, 11});
    const ImVec2 size = small->CalcTextSizeA(11, FLT_MAX, 0, version.c_str());
    const float top = bottom - size.y;
    const float x = ui.right_to_left ? span.left + span.width - size.x : span.left;
    text_at(*ImGui::GetWindowDrawList(), small, 11, {x, top}, ui.brand().label, version);
    return top;
}

// The privacy note wrapped under its shield heading, in a green-tinted box.
float privacy_box(kit::Ui& ui, FooterSpan span, float bottom) {
    const brand::Brand& b = ui.brand();
    const ImVec2 margin{10, 8};
    constexpr float heading_height = 18;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* small = ui.font({kit::proportional_family, 11});
    const std::string& note = ui.shown(dil::cevir(b.privacy_note));
    const float inner = span.width - 2 * margin.x;
    const ImVec2 note_size = small->CalcTextSizeA(11, FLT_MAX, inner, note.c_str());
    const ImRect box{{span.left, bottom - 2 * margin.y - note_size.y - heading_height - 4},
                     {span.left + span.width, bottom}};
    painter.AddRectFilled(box.Min, box.Max, kit::packed(brand::mix(b.background, b.success, 0.06F)), 10);
    painter.AddRect(box.Min, box.Max, kit::packed(brand::mix(b.border, b.success, 0.25F)), 10, 0, 1);
    const float note_x = ui.right_to_left ? box.Max.x - margin.x - note_size.x : box.Min.x + margin.x;
    painter.AddText(small, 11, {note_x, box.Max.y - margin.y - note_size.y}, kit::packed(b.label), note.c_str(),
                    nullptr, inner);
    const std::string& heading = ui.shown(dil::cevir("Ağ trafiği izlenmez"));
    ImFont* bold = ui.font({kit::bold_family, 12});
    const float heading_width = 16 + bold->CalcTextSizeA(12, FLT_MAX, 0, heading.c_str()).x;
    const float heading_x = ui.right_to_left ? box.Max.x - margin.x - heading_width : box.Min.x + margin.x;
    const float heading_y = box.Min.y + margin.y;
    kit::draw_shield_check_icon(painter, heading_x + 8, heading_y + heading_height / 2, 7.5F, b.success);
    text_at(painter, bold, 12, {heading_x + 16, heading_y + 2}, b.success, heading);
    return box.Min.y;
}

// A dot and the sharing status in its colour.
float status_line(kit::Ui& ui, const MainUi& state, FooterSpan span, float bottom) {
    const brand::Brand& b = ui.brand();
    constexpr float text_size = 12.5F;
    const StatusRow status = status_row(state.config.accept_incoming, state.host_state.online);
    const kit::Colour tone = status.tone == StatusTone::label     ? b.label
                             : status.tone == StatusTone::warning ? b.warning
                                                                  : b.success;
    ImFont* font = ui.font({kit::bold_family, text_size});
    const std::string& text = ui.shown(dil::cevir(status.text));
    const float top = bottom - 14;
    const float width = 16 + font->CalcTextSizeA(text_size, FLT_MAX, 0, text.c_str()).x;
    const float x = ui.right_to_left ? span.left + span.width - width : span.left;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::fill_circle(painter, {x + 5, top + 7}, 4.5F, tone);
    text_at(painter, font, text_size, {x + 16, top}, tone, text);
    return top;
}

void footer(kit::Ui& ui, const MainUi& state) {
    const FooterSpan span{ImGui::GetCursorScreenPos().x, ImGui::GetContentRegionAvail().x};
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
    const float version_top = version_line(ui, span, bottom - 4);
    const float box_top = privacy_box(ui, span, version_top - 4);
    status_line(ui, state, span, box_top - 6);
}

void take_item_action(MainUi& state, Section section) {
    if (section == Section::gecmis) state.history = gunluk::gunlugu_yukle(state.home);
    if (section == Section::ayarlar) {
        state.settings_draft = config::clone_config(state.config);
        state.known_devices = cihazlar::bilinen_cihazlari_yukle(state.home);
    }
    state.section = section;
}

}  // namespace

std::vector<NavItem> nav_items(const NavCounts& counts, bool institution) {
    std::vector<NavItem> items{
        {dil::cevrilecek("Cihazlar"), Section::cihazlar, badge_of(counts.devices)},
        {dil::cevrilecek("Favoriler"), Section::favoriler, badge_of(counts.favourites)},
    };
    if (institution) items.push_back({dil::cevrilecek("Ortak Defter"), Section::ortak, badge_of(counts.book)});
    items.push_back({dil::cevrilecek("Bu Cihaz"), Section::bu_cihaz, badge_of(counts.sessions)});
    items.push_back({dil::cevrilecek("Oturum geçmişi"), Section::gecmis, std::nullopt});
    items.push_back({dil::cevrilecek("Ayarlar"), Section::ayarlar, std::nullopt});
    return items;
}

StatusRow status_row(bool accept_incoming, bool online) {
    if (!accept_incoming) return {dil::cevrilecek("Paylaşım kapalı"), StatusTone::label};
    if (!online) return {dil::cevrilecek("Sunucuya bağlanılıyor"), StatusTone::warning};
    return {dil::cevrilecek("Bağlantıya hazır"), StatusTone::success};
}

void draw_navigation(kit::Ui& ui, MainUi& state, bool right_to_left, std::optional<ui_yazilim::TextureId> logo) {
    const brand::Brand& b = ui.brand();
    // The separator along the panel's edge on the content's side.
    ImGuiWindow& panel = *ImGui::GetCurrentWindow();
    const float x = right_to_left ? panel.Pos.x : panel.Pos.x + panel.Size.x - 1;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PushClipRectFullScreen();
    painter.AddLine({x + 0.5F, panel.Pos.y}, {x + 0.5F, panel.Pos.y + panel.Size.y}, kit::packed(b.border), 1);
    painter.PopClipRect();
    kit::add_space(6);
    brand_header(ui, logo);
    kit::add_space(14);
    const auto favourites =
        std::ranges::count_if(state.config.devices, [](const config::SavedDevice& d) { return d.favorite; });
    const NavCounts counts{.devices = state.config.devices.size(),
                           .favourites = static_cast<std::size_t>(favourites),
                           .sessions = state.host_state.active_sessions.size()};
    // The institution's features are not offered by this build's windows yet.
    for (const NavItem& item : nav_items(counts, false)) {
        if (nav_item(ui, item, item.section == state.section)) take_item_action(state, item.section);
    }
    footer(ui, state);
}

}  // namespace norvale::main_ui
