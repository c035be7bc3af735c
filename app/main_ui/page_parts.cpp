#include "app/main_ui/page_parts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <optional>
#include <variant>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/modal.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/kit/theme.hpp"
#include "app/kurulum/restart.hpp"
#include "app/kurulum/status_text.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/open_link.hpp"

namespace norvale::main_ui {
namespace {

constexpr float title_size = 24;
constexpr float space_after_header = 12;
constexpr kit::Colour white{255, 255, 255, 255};

void draw_empty_icon(ImDrawList& painter, EmptyKind kind, ImVec2 c, kit::Colour colour) {
    const kit::Stroke line = kit::stroke(2.4F, colour);
    switch (kind) {
        case EmptyKind::shield: kit::draw_shield_check_icon(painter, c.x, c.y, 20, colour); return;
        case EmptyKind::document: kit::draw_document_icon(painter, c.x, c.y, 18, colour); return;
        case EmptyKind::star: kit::draw_star_icon(painter, c.x, c.y, 22, colour, false); return;
        case EmptyKind::monitor: {
            const ImVec2 min{c.x - 20, c.y - 4 - 12.4F};
            const ImVec2 max{c.x + 20, c.y - 4 + 12.4F};
            painter.AddRect(min, max, kit::packed(colour), 3, 0, 2.4F);
            kit::draw_line(painter, {c.x, max.y}, {c.x, max.y + 5}, line);
            kit::draw_line(painter, {c.x - 8, max.y + 5}, {c.x + 8, max.y + 5}, line);
            return;
        }
        case EmptyKind::search: {
            const ImVec2 centre{c.x - 3.6F, c.y - 3.6F};
            kit::draw_circle(painter, centre, 12.4F, kit::stroke(1.6F, colour));
            constexpr float diagonal = 0.70710678F;
            kit::draw_line(painter, {centre.x + 12.4F * diagonal, centre.y + 12.4F * diagonal},
                           {centre.x + 23 * diagonal, centre.y + 23 * diagonal}, kit::stroke(1.8F, colour));
            return;
        }
    }
}

}  // namespace

void inset(float left, float right, const std::function<void()>& contents) {
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    const float work = window.WorkRect.Max.x;
    const float region = window.ContentRegionRect.Max.x;
    window.WorkRect.Max.x -= right;
    window.ContentRegionRect.Max.x -= right;
    // The toolkit reads an indent of 0 as its default indent.
    if (left > 0) ImGui::Indent(left);
    contents();
    if (left > 0) ImGui::Unindent(left);
    window.WorkRect.Max.x = work;
    window.ContentRegionRect.Max.x = region;
}

std::string cut_to_width(ImFont& font, float size, std::string_view text, float width) {
    const auto measure = [&](std::string_view t) {
        const std::string shown = kit::display_order(t);
        return font.CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
    };
    if (measure(text) <= width) return std::string(text);
    constexpr std::string_view ellipsis = "…";
    std::string_view kept = text;
    while (!kept.empty() && measure(kept) + measure(ellipsis) > width) {
        // Back over one code point: its continuation bytes, then its lead byte.
        std::size_t end = kept.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0U) == 0x80U) --end;
        kept = kept.substr(0, end);
    }
    return std::string(kept) + std::string(ellipsis);
}

void stacked_lines(kit::Ui& ui, std::span<const Line> lines, float wrap) {
    struct Laid {
        ImFont* font;
        const std::string* shown;
        ImVec2 size;
    };
    std::vector<Laid> laid;
    ImVec2 total{};
    for (const Line& line : lines) {
        if (line.text.empty()) continue;
        ImFont* font = ui.font(line.style);
        const std::string& shown = ui.shown(line.text);
        const ImVec2 size = font->CalcTextSizeA(line.style.size, FLT_MAX, wrap, shown.c_str());
        laid.push_back({font, &shown, size});
        total = {std::max(total.x, size.x), total.y + size.y};
    }
    const ImRect area = kit::allocate(ui, total);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    float y = area.Min.y;
    std::size_t at = 0;
    for (const Line& line : lines) {
        if (line.text.empty()) continue;
        const Laid& l = laid[at++];
        const float x = ui.right_to_left ? area.Max.x - l.size.x : area.Min.x;
        painter.AddText(l.font, line.style.size, {x, y}, kit::packed(line.colour), l.shown->c_str(), nullptr, wrap);
        y += l.size.y;
    }
}

void card(const kit::Ui& ui, const CardLook& look, const std::function<void()>& contents) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::Dummy({0, look.margin.y - ImGui::GetStyle().ItemSpacing.y});
    inset(look.margin.x, look.margin.x, contents);
    // Space added after the last item counts too.
    const float content_bottom =
        std::max(ImGui::GetItemRectMax().y, ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y);
    const float bottom = content_bottom + look.margin.y;
    painter.ChannelsSetCurrent(0);
    const ImVec2 bottom_right{top_left.x + width, std::max(bottom, top_left.y + 2 * look.margin.y)};
    if (look.shadow) {
        kit::draw_shadow(painter, top_left, bottom_right, look.radius, {0, 2}, 10,
                         kit::scale(ui.brand().primary, 0.07F));
    }
    painter.AddRectFilled(top_left, bottom_right, kit::packed(look.fill), look.radius);
    painter.AddRect(top_left, bottom_right, kit::packed(look.outline), look.radius, 0, 1);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy({width, bottom_right.y - top_left.y});
}

CardLook content_card(const brand::Brand& brand) {
    return {.fill = brand.panel, .outline = brand.border, .radius = 12, .margin = {16, 6}};
}

CardLook raised_card(const brand::Brand& brand, ImVec2 margin) {
    return {.fill = brand.panel, .outline = brand.border, .radius = 14, .margin = margin, .shadow = true};
}

void notice_card(kit::Ui& ui, std::string_view text) {
    const brand::Brand& b = ui.brand();
    card(ui, {.fill = b.error_bg, .outline = b.error_border, .radius = 10, .margin = {12, 9}},
         [&] { kit::notice_row(ui, text); });
}

float title_block_width(float available, float reserved) {
    return std::max(available - reserved, title_block_min_width);
}

void page_header(kit::Ui& ui, float reserved, std::string_view title, std::string_view subtitle,
                 const std::function<void()>& actions) {
    const brand::Brand& b = ui.brand();
    const float available = ImGui::GetContentRegionAvail().x;
    const float block = title_block_width(available, reserved);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // The title block on the reading side, the actions on the far one.
    const float far_side = ui.right_to_left ? 0 : available - block;
    inset(ui.right_to_left ? available - block : 0, far_side, [&] {
        kit::bold_label(ui, title, title_size, b.text);
        const float size = ui.theme().body.size;
        kit::label(ui, cut_to_width(*ui.font({kit::proportional_family, size}), size, subtitle, block), size, b.label);
    });
    const float bottom = ImGui::GetItemRectMax().y;
    if (actions) {
        const float row_height = ui.theme().widget_height;
        ImGui::SetCursorScreenPos({top_left.x, top_left.y + (bottom - top_left.y - row_height) / 2});
        const bool rtl = ui.right_to_left;
        ui.right_to_left = !rtl;  // the first action stands at the far edge
        ui.row(row_height, actions);
        ui.right_to_left = rtl;
    }
    ImGui::SetCursorScreenPos({top_left.x, bottom});
    ImGui::Dummy({available, 0});
    kit::add_space(space_after_header);
}

bool icon_button(kit::Ui& ui, std::string_view id, std::string_view hint, const IconPainter& icon, float side) {
    const brand::Brand& b = ui.brand();
    ui.place({side, side});
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect area{min, {min.x + side, min.y + side}};
    ImGui::PushID(id.data(), id.data() + id.size());
    const bool clicked = ImGui::InvisibleButton("icon", area.GetSize());
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered) {
        painter.AddRectFilled(area.Min, area.Max, kit::packed(brand::mix(b.panel, b.primary, 0.08F)), 8);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", ui.shown(hint).c_str());
    }
    icon(painter, area.GetCenter(), hovered ? b.primary : brand::mix(b.label, b.primary, 0.3F));
    return clicked;
}

void draw_plus_icon(ImDrawList& painter, ImVec2 centre, kit::Colour colour) {
    const kit::Stroke line = kit::stroke(2, colour);
    kit::draw_line(painter, {centre.x - 7, centre.y}, {centre.x + 7, centre.y}, line);
    kit::draw_line(painter, {centre.x, centre.y - 7}, {centre.x, centre.y + 7}, line);
}

void empty_state(kit::Ui& ui, EmptyKind kind, std::string_view title, std::string_view subtitle) {
    const brand::Brand& b = ui.brand();
    const float available = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorScreenPos().x;
    const auto centre_next = [&](float width) {
        ImGui::SetCursorScreenPos({left + std::max(0.0F, (available - width) / 2), ImGui::GetCursorScreenPos().y});
    };
    kit::add_space(30);
    centre_next(96);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy({96, 96});
    const ImVec2 centre{min.x + 48, min.y + 48};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::fill_circle(painter, centre, 46, brand::mix(b.background, b.primary, 0.07F));
    draw_empty_icon(painter, kind, centre, b.primary);
    kit::add_space(8);
    ImFont* bold = ui.font({kit::bold_family, 18});
    const std::string& heading = ui.shown(title);
    centre_next(bold->CalcTextSizeA(18, FLT_MAX, 0, heading.c_str()).x);
    kit::bold_label(ui, title, 18, b.text);
    const float size = ui.theme().body.size;
    const std::string& line = ui.shown(subtitle);
    const float wrap = std::min(available, 420.0F);
    centre_next(
        std::min(wrap, ui.font({kit::proportional_family, size})->CalcTextSizeA(size, FLT_MAX, 0, line.c_str()).x));
    kit::label(ui, subtitle, size, b.label, wrap);
}

UpdateAction update_action(const update::UpdateStatus& status) {
    if (std::holds_alternative<update::Downloading>(status) || std::holds_alternative<update::Installing>(status)) {
        return UpdateAction::busy;
    }
    if (std::holds_alternative<update::Installed>(status)) return UpdateAction::restart;
    return UpdateAction::download;
}

void update_action_button(kit::Ui& ui, const host::HostControl& host) {
    const brand::Brand& b = ui.brand();
    switch (update_action(update::update_status())) {
        case UpdateAction::busy: kit::spinner(ui, b.primary); return;
        case UpdateAction::restart:
            if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Yeniden başlat"))) {
                host.end_all_sessions();
                kurulum::restart_self();
            }
            return;
        case UpdateAction::download:
            if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("İndir")))
                platform::open_link(b.download_page);
            return;
    }
}

void update_banner(kit::Ui& ui, const UpdateCheckCopy& check, const host::HostControl& host) {
    if (!check.latest) return;
    const brand::Brand& b = ui.brand();
    const CardLook look{
        .fill = brand::mix(b.panel, b.accent, 0.22F), .outline = b.accent, .radius = 12, .margin = {14, 10}};
    card(ui, look, [&] {
        const float height = ui.theme().widget_height + 8;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ui.row(height, [&] {
            const ImRect disc = kit::allocate(ui, {26, 26});
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            kit::fill_circle(painter, disc.GetCenter(), 12, b.primary);
            kit::draw_arrow_icon(painter, disc.GetCenter().x, disc.GetCenter().y, white, false);
            const std::string title = dil::bicimle(dil::cevir("Yeni sürüm var: {}"), {*check.latest});
            const std::string progress = kurulum::update_status_text(update::update_status()).value_or("");
            const std::array<Line, 2> lines{
                {{title, {kit::bold_family, ui.theme().body.size}, b.text}, {progress, ui.theme().small, b.label}}};
            stacked_lines(ui, lines);
        });
        // The button from the far edge inwards.
        ImGui::SetCursorScreenPos(start);
        ui.right_to_left = !ui.right_to_left;
        ui.row(height, [&] { update_action_button(ui, host); });
        ui.right_to_left = !ui.right_to_left;
    });
    kit::add_space(12);
}

}  // namespace norvale::main_ui
