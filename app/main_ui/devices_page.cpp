#include "app/main_ui/devices_page.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/modal.hpp"
#include "app/kit/paint.hpp"
#include "app/main_ui/delete_confirm.hpp"
#include "app/main_ui/device_card.hpp"
#include "app/main_ui/page_parts.hpp"
#include "app/main_ui/recent_card.hpp"
#include "app/main_ui/window.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/child_process.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/arayuz/input.hpp"

namespace norvale::main_ui {
namespace {

constexpr kit::Colour white{255, 255, 255, 255};
constexpr float reserved_with_groups = 410;
constexpr float reserved_without_groups = 250;

// What the page was asked for while it was drawn.
struct PageRequests {
    std::vector<std::pair<config::SavedDevice, CardAction>> cards{};
    bool add = false;
    bool see_all = false;
};

void draw_magnifier(ImDrawList& painter, ImVec2 cell_centre, kit::Colour colour) {
    const ImVec2 c{cell_centre.x - 1.17F, cell_centre.y - 1.17F};
    kit::draw_circle(painter, c, 4.03F, kit::stroke(1.6F, colour));
    constexpr float from = 0.62F * 6.5F / 1.41421356F;
    constexpr float to = 1.15F * 6.5F / 1.41421356F;
    kit::draw_line(painter, {c.x + from, c.y + from}, {c.x + to, c.y + to}, kit::stroke(1.8F, colour));
}

void search_box(kit::Ui& ui, std::string& search) {
    const brand::Brand& b = ui.brand();
    constexpr float field = 170;
    const float height = ui.theme().widget_height;
    const ImRect box = kit::allocate(ui, {8 + 16 + 4 + field + 8, height});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(box.Min, box.Max, kit::packed(b.panel), 9);
    painter.AddRect(box.Min, box.Max, kit::packed(b.border), 9, 0, 1);
    draw_magnifier(painter, {box.Min.x + 16, box.GetCenter().y}, b.label);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({box.Min.x + 28, box.Min.y + 2});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::SetNextItemWidth(field);
    ImGui::InputTextWithHint("##ara", ui.shown(dil::cevir("Ad ya da adresle ara")).c_str(), &search);
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(after);
}

void group_filter(kit::Ui& ui, std::string& chosen, const std::vector<std::string>& groups) {
    const std::string all(dil::cevir("Tüm gruplar"));
    ui.place({150, ui.theme().widget_height});
    ImGui::SetNextItemWidth(150);
    if (!ImGui::BeginCombo("##grup-suzgec", ui.shown(chosen.empty() ? all : chosen).c_str())) return;
    if (ImGui::Selectable(ui.shown(all).c_str(), chosen.empty())) chosen.clear();
    for (const auto& group : groups) {
        if (ImGui::Selectable(group.c_str(), chosen == group)) chosen = group;
    }
    ImGui::EndCombo();
}

void header(kit::Ui& ui, MainUi& state, bool favourites, PageRequests& requests) {
    const auto groups = group_list(state.config.devices, favourites);
    const auto title = favourites ? dil::cevir("Favoriler") : dil::cevir("Cihazlar");
    const auto subtitle = favourites ? dil::cevir("Sık bağlandığın cihazlar")
                                     : dil::cevir("Kayıtlı bilgisayarların; bağlanmak için karta tıkla");
    page_header(ui, groups.empty() ? reserved_without_groups : reserved_with_groups, title, subtitle, [&] {
        if (icon_button(ui, "cihaz-ekle", dil::cevir("Cihaz ekle"), draw_plus_icon)) requests.add = true;
        search_box(ui, state.devices.search);
        if (!groups.empty()) group_filter(ui, state.devices.group_filter, groups);
    });
}

void monitor_badge(kit::Ui& ui) {
    const ImRect badge = kit::allocate(ui, {34, 34});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    kit::fill_gradient_rounded_rect(painter, badge, 9, 9, ui.brand().primary_2, ui.brand().primary);
    const ImVec2 c{badge.GetCenter().x, badge.GetCenter().y - 1.7F};
    const kit::Stroke line = kit::stroke(1.6F, white);
    painter.AddRect({c.x - 8.5F, c.y - 5.27F}, {c.x + 8.5F, c.y + 5.27F}, kit::packed(white), 1, 0, 1.6F);
    kit::draw_line(painter, {c.x, c.y + 5.27F}, {c.x, c.y + 8.33F}, line);
    kit::draw_line(painter, {c.x - 3.4F, c.y + 8.33F}, {c.x + 3.4F, c.y + 8.33F}, line);
}

}  // namespace

void quick_connect_bar(kit::Ui& ui, DevicePages& pages, std::span<const config::SavedDevice> devices) {
    const brand::Brand& b = ui.brand();
    bool connect = false;
    card(ui, {.fill = b.panel, .outline = b.border, .radius = 14, .margin = {16, 12}, .shadow = true}, [&] {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float row_width = ImGui::GetContentRegionAvail().x;
        float caption_width = 0;
        ui.row(ui.theme().widget_height, [&] {
            monitor_badge(ui);
            const std::array<Line, 2> lines{
                {{dil::cevir("Uzak cihaza bağlan"), {kit::bold_family, ui.theme().body.size}, b.text},
                 {dil::cevir("Karşı tarafın ID'sini ya da IP adresini gir"), {kit::proportional_family, 12}, b.label}}};
            stacked_lines(ui, lines);
            caption_width =
                ui.right_to_left ? top.x + row_width - ImGui::GetItemRectMin().x : ImGui::GetItemRectMax().x - top.x;
        });
        ImGui::SetCursorScreenPos(top);
        ui.right_to_left = !ui.right_to_left;
        ui.row(ui.theme().widget_height, [&] {
            connect = kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Bağlan"), {96, 36});
            // What the caption and the button leave, up to 260.
            const float spacing = ImGui::GetStyle().ItemSpacing.x;
            const float width = std::clamp(row_width - caption_width - 96 - 2 * spacing, 0.0F, 260.0F);
            ui.place({width, 36});
            ImGui::PushFont(ui.font({kit::bold_family, 17}));
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 7});
            ImGui::SetNextItemWidth(width);
            connect = ImGui::InputTextWithHint("##hizli-baglan", "123 456 789", &pages.connect_target,
                                               ImGuiInputTextFlags_EnterReturnsTrue) ||
                      connect;
            ImGui::PopStyleVar();
            ImGui::PopFont();
        });
        ui.right_to_left = !ui.right_to_left;
    });
    const std::string_view typed = text::trim_space(pages.connect_target);
    if (!connect || typed.empty()) return;
    pages.connect_dialog = open_connect_dialog(devices, typed);
    pages.connect_target.clear();
}

namespace {

void recent_list(kit::Ui& ui, MainUi& state, PageRequests& requests) {
    const auto items = recent_items(state.history);
    if (items.empty()) return;
    kit::section_heading(ui, dil::cevir("Son bağlantılar"));
    card(ui, content_card(ui.brand()), [&] { requests.see_all = recent_connections_list(ui, items); });
    kit::add_space(12);
}

// The rounded outline of `r` as points every 15 degrees, the first again at the end.
std::vector<ImVec2> rounded_outline(const ImRect& r, float radius) {
    constexpr float step = 3.14159265F / 12;
    const std::array<ImVec2, 4> centres{{{r.Max.x - radius, r.Min.y + radius},
                                         {r.Max.x - radius, r.Max.y - radius},
                                         {r.Min.x + radius, r.Max.y - radius},
                                         {r.Min.x + radius, r.Min.y + radius}}};
    std::vector<ImVec2> points;
    for (int corner = 0; corner < 4; ++corner) {
        for (int k = 0; k <= 6; ++k) {
            const float angle = (static_cast<float>(corner) - 1) * 6 * step + static_cast<float>(k) * step;
            points.emplace_back(centres[corner].x + radius * std::cos(angle),
                                centres[corner].y + radius * std::sin(angle));
        }
    }
    points.push_back(points.front());
    return points;
}

// Dashes of `dash` with gaps of `gap` along the polyline.
void dashed(ImDrawList& painter, const std::vector<ImVec2>& points, float dash, float gap, kit::Stroke line) {
    float phase = 0;  // how far into the current dash-and-gap period
    for (std::size_t i = 1; i < points.size(); ++i) {
        const ImVec2 a = points[i - 1];
        const ImVec2 d{points[i].x - a.x, points[i].y - a.y};
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        for (float at = 0; at < length;) {
            const float left = phase < dash ? dash - phase : dash + gap - phase;
            const float next = std::min(length, at + left);
            if (phase < dash) {
                kit::draw_line(painter, {a.x + d.x * at / length, a.y + d.y * at / length},
                               {a.x + d.x * next / length, a.y + d.y * next / length}, line);
            }
            phase = std::fmod(phase + next - at, dash + gap);
            at = next;
        }
    }
}

void add_tile(kit::Ui& ui, PageRequests& requests) {
    const brand::Brand& b = ui.brand();
    const ImRect r = kit::allocate(ui, {card_width, card_height});
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) requests.add = true;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered) painter.AddRectFilled(r.Min, r.Max, kit::packed(brand::mix(b.background, b.primary, 0.04F)), 14);
    dashed(painter, rounded_outline(r, 14), 6, 5,
           kit::stroke(1.5F, hovered ? b.primary : brand::mix(b.border, b.label, 0.45F)));
    const ImVec2 c{r.GetCenter().x, r.GetCenter().y - 14};
    kit::fill_circle(painter, c, 24, hovered ? b.primary : brand::mix(b.background, b.primary, 0.1F));
    const kit::Stroke plus = kit::stroke(2.2F, hovered ? white : b.primary);
    kit::draw_line(painter, {c.x - 9, c.y}, {c.x + 9, c.y}, plus);
    kit::draw_line(painter, {c.x, c.y - 9}, {c.x, c.y + 9}, plus);
    const kit::TextStyle style{kit::bold_family, 14};
    const std::string& text = ui.shown(dil::cevir("Cihaz ekle"));
    const float width = ui.font(style)->CalcTextSizeA(style.size, FLT_MAX, 0, text.c_str()).x;
    painter.AddText(ui.font(style), style.size, {c.x - width / 2, c.y + 40}, kit::packed(b.primary), text.c_str());
}

void grid(kit::Ui& ui, MainUi& state, const std::vector<config::SavedDevice>& shown, bool with_tile,
          PageRequests& requests) {
    const Presence presence{state.config.server, state.devices.online_ids, state.last_check};
    const auto now = Clock::now();
    const std::uint64_t unix_time = config::unix_now();
    const auto columns = static_cast<std::size_t>(grid_columns(ImGui::GetContentRegionAvail().x));
    const std::size_t entries = shown.size() + (with_tile ? 1 : 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {card_gap, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t first = 0; first < entries; first += columns) {
        ui.row(card_height, [&] {
            for (std::size_t i = first; i < std::min(entries, first + columns); ++i) {
                if (i == shown.size()) {
                    add_tile(ui, requests);
                    continue;
                }
                ImGui::PushID(static_cast<int>(i));
                const auto state_now = is_device_online(presence, shown[i].target, now);
                if (const auto action = device_card(ui, shown[i], state_now, unix_time)) {
                    requests.cards.emplace_back(shown[i], *action);
                }
                ImGui::PopID();
            }
        });
        kit::add_space(8);
    }
    ImGui::PopStyleVar();
}

void empty_page(kit::Ui& ui, bool favourites, bool searching, PageRequests& requests) {
    const brand::Brand& b = ui.brand();
    if (searching) {
        empty_state(ui, EmptyKind::search, dil::cevir("Eşleşen cihaz yok"),
                    dil::cevir("Ad ya da adresle aramayı dene."));
        return;
    }
    if (favourites) {
        empty_state(ui, EmptyKind::star, dil::cevir("Henüz favorin yok"),
                    dil::cevir("Sık bağlandığın cihazların kartındaki yıldıza tıkla; burada toplanırlar."));
        return;
    }
    empty_state(ui, EmptyKind::monitor, dil::cevir("İlk cihazını ekle"),
                dil::cevir("Bağlanmak istediğin Mac ya da Windows bilgisayarın ID'sini ya da adresini gir. Sonraki "
                           "seferde tek tıkla bağlanırsın."));
    kit::add_space(14);
    const float left = (ImGui::GetContentRegionAvail().x - 180) / 2;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0F, left));
    if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Cihaz ekle"), {180, 40})) requests.add = true;
}

void apply_requests(MainUi& state, const PageRequests& requests) {
    for (const auto& [device, action] : requests.cards) {
        switch (action) {
            case CardAction::connect:
                state.devices.connect_dialog = open_connect_dialog(state.config.devices, device.target);
                break;
            case CardAction::toggle_favorite: {
                DeviceLibrary library = device_library(state);
                toggle_favourite(library, device.key);
                break;
            }
            case CardAction::edit: state.devices.device_editor = editor_for(device); break;
            case CardAction::remove: state.devices.confirm_delete_device = device.key; break;
        }
    }
    if (requests.add) {
        state.devices.device_editor = editor_for_new(state.config.devices.size(), state.section == Section::favoriler);
    }
    if (requests.see_all) {
        state.history = gunluk::gunlugu_yukle(state.home);
        state.section = Section::gecmis;
    }
}

void apply_dialog_answers(MainUi& state, ConnectAnswer connect, EditorAnswer edit, DeleteAnswer remove) {
    DevicePages& pages = state.devices;
    if (connect == ConnectAnswer::connect) {
        const ConnectDialog dialog = std::move(*pages.connect_dialog);
        pages.connect_dialog.reset();  // closed before the viewer starts: a failure is a notice
        DeviceLibrary library = device_library(state);
        answer_connect(library, dialog, config::unix_now());
    } else if (connect == ConnectAnswer::cancel) {
        pages.connect_dialog.reset();
    }
    if (edit == EditorAnswer::remove) {
        pages.confirm_delete_device = pages.device_editor->key;
        pages.device_editor.reset();
    } else if (edit == EditorAnswer::cancel) {
        pages.device_editor.reset();
    } else if (edit == EditorAnswer::save) {
        DeviceLibrary library = device_library(state);
        if (answer_editor_save(library, *pages.device_editor)) pages.device_editor.reset();
    }
    if (remove == DeleteAnswer::confirm) {
        DeviceLibrary library = device_library(state);
        answer_delete(library, *pages.confirm_delete_device);
    }
    if (remove != DeleteAnswer::none) pages.confirm_delete_device.reset();
}

bool escape_in_frame() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

DeviceLibrary device_library(MainUi& state) {
    return {.config = state.config,
            .draft = state.settings_draft,
            .store = [host = state.host](
                         const config::Config& c) { return host.store_settings_quietly(config::clone_config(c)); },
            .notify = [&state](std::string text) { state.host_state.notify(std::move(text), Clock::now()); },
            .viewer_program = platform::own_executable()};
}

void device_list_page(kit::Ui& ui, MainUi& state, bool favourites) {
    PageRequests requests;
    header(ui, state, favourites, requests);
    if (!favourites) {
        quick_connect_bar(ui, state.devices, state.config.devices);
        kit::add_space(14);
        recent_list(ui, state, requests);
    }
    const std::string query = search_query(state.devices.search);
    std::vector<config::SavedDevice> shown;
    for (const auto& device : state.config.devices) {
        if (device_matches_filter(device, favourites, state.devices.group_filter, query)) shown.push_back(device);
    }
    if (shown.empty()) {
        empty_page(ui, favourites, !query.empty(), requests);
    } else {
        grid(ui, state, shown, !favourites && query.empty(), requests);
    }
    apply_requests(state, requests);
}

void device_dialogs(kit::Ui& ui, MainUi& state) {
    DevicePages& pages = state.devices;
    const bool escape = escape_in_frame();
    std::vector<kit::Modal> shown;
    ConnectAnswer connect = ConnectAnswer::none;
    EditorAnswer edit = EditorAnswer::none;
    DeleteAnswer remove = DeleteAnswer::none;
    if (pages.connect_dialog) {
        shown.push_back(
            {.id = "##baglan", .look = kit::modal_look(ui.brand(), 0), .width = connect_dialog_width, .body = [&] {
                 connect = connect_dialog(ui, *pages.connect_dialog, escape, qel_cizici::window_clipboard_text);
             }});
    }
    if (pages.device_editor) {
        shown.push_back({.id = "##cihaz-duzenle",
                         .look = kit::modal_look(ui.brand(), 0),
                         .width = device_editor_width,
                         .body = [&] { edit = device_editor(ui, *pages.device_editor, escape); }});
    }
    if (pages.confirm_delete_device && !device_with_key(state.config.devices, *pages.confirm_delete_device)) {
        pages.confirm_delete_device.reset();  // its device went meanwhile
    }
    if (pages.confirm_delete_device) {
        const std::string name = device_with_key(state.config.devices, *pages.confirm_delete_device)->name;
        shown.push_back({.id = "##cihaz-sil",
                         .look = kit::modal_look(ui.brand(), 22),
                         .width = delete_confirm_width,
                         .body = [&, name] { remove = delete_confirmation(ui, name); }});
    }
    // The window draws on demand: a dialog still taking its size gets its
    // next frame now, not at the idle repaint.
    if (kit::show_modals(shown)) ui.context().request_repaint(std::chrono::milliseconds(0));
    apply_dialog_answers(state, connect, edit, remove);
}

}  // namespace norvale::main_ui
