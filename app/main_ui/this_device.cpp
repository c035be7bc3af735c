#include "app/main_ui/this_device.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <vector>

#include <fmt/format.h>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/main_ui/connected_viewers.hpp"
#include "app/main_ui/content.hpp"
#include "app/main_ui/page_parts.hpp"
#include "app/main_ui/setting_row.hpp"
#include "app/main_ui/window.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/config/settings_file.hpp"
#include "core/dil/dil.hpp"
#include "core/net/socket.hpp"
#include "proto/metin.hpp"

namespace norvale::main_ui {
namespace {

constexpr kit::Colour white{255, 255, 255, 255};
constexpr kit::Colour tile_on_top{0x2F, 0x6F, 0xDB, 255};
constexpr kit::Colour tile_on_bottom{0x1B, 0x3F, 0x8F, 255};
constexpr kit::Colour tile_off_top{0x6B, 0x72, 0x80, 255};
constexpr kit::Colour tile_off_bottom{0x37, 0x41, 0x51, 255};
constexpr float panel_icon_button = 30;
constexpr float password_letter_spacing = 1.5F;

kit::Colour sharing_colour(const brand::Brand& b, Sharing sharing) {
    switch (sharing) {
        case Sharing::off: return b.label;
        case Sharing::connecting: return b.warning;
        case Sharing::ready: return b.success;
    }
    return b.label;
}

void status_tile(kit::Ui& ui, Sharing sharing) {
    const ImRect tile = kit::allocate(ui, {64, 64});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const bool on = sharing != Sharing::off;
    kit::draw_soft_halo(painter, tile.GetCenter(), 30);
    kit::fill_gradient_rounded_rect(painter, tile, 16, 16, on ? tile_on_top : tile_off_top,
                                    on ? tile_on_bottom : tile_off_bottom);
    kit::draw_broadcast_icon(painter, tile.GetCenter().x, tile.GetCenter().y, 17, white);
    const ImVec2 dot{tile.Max.x - 6, tile.Max.y - 6};
    kit::fill_circle(painter, dot, 8, ui.brand().panel);
    kit::fill_circle(painter, dot, 5.5F, sharing_colour(ui.brand(), sharing));
}

void sharing_text(kit::Ui& ui, Sharing sharing, const std::string& host_status, float width) {
    const brand::Brand& b = ui.brand();
    std::string_view title;
    std::string body;
    switch (sharing) {
        case Sharing::off:
            title = dil::cevir("Paylaşım kapalı");
            body = dil::cevir("Gelen bağlantılara izin verilmiyor. Aşağıdan açabilirsin.");
            break;
        case Sharing::connecting:
            title = dil::cevir("Sunucuya bağlanılıyor");
            body = host_status;
            break;
        case Sharing::ready:
            title = dil::cevir("Bağlantıya hazır");
            body = dil::cevir("Aşağıdaki ID ve şifreyle bu bilgisayara bağlanılabilir.");
            break;
    }
    const std::array<Line, 2> lines{
        {{title, {kit::bold_family, 19}, b.text}, {body, {kit::proportional_family, ui.theme().body.size}, b.label}}};
    stacked_lines(ui, lines, width);
}

void draw_copy_icon(ImDrawList& painter, ImVec2 c, kit::Colour colour) {
    const ImVec2 half{4.2F, 4.9F};
    const ImVec2 back{c.x - 1.54F, c.y - 1.54F};
    const ImVec2 front{c.x + 1.54F, c.y + 1.54F};
    painter.AddRect({back.x - half.x, back.y - half.y}, {back.x + half.x, back.y + half.y}, kit::packed(colour), 2, 0,
                    1.3F);
    painter.AddRectFilled({front.x - half.x, front.y - half.y}, {front.x + half.x, front.y + half.y},
                          kit::packed(white), 2);
    painter.AddRect({front.x - half.x, front.y - half.y}, {front.x + half.x, front.y + half.y}, kit::packed(colour), 2,
                    0, 1.3F);
}

void draw_renew_icon(ImDrawList& painter, ImVec2 c, kit::Colour colour) {
    kit::draw_refresh_icon(painter, c.x, c.y, 7, colour);
}

// A text drawn glyph by glyph with `spacing` added after each.
void spaced_text(kit::Ui& ui, std::string_view text, float size, kit::Colour colour, float spacing) {
    ImFont* font = ui.font({kit::bold_family, size});
    std::vector<ImWchar> glyphs;
    for (std::size_t at = 0; at < text.size();) glyphs.push_back(static_cast<ImWchar>(text::next_code_point(text, at)));
    float width = 0;
    for (const ImWchar c : glyphs) width += font->GetCharAdvance(c) * size / font->FontSize + spacing;
    const ImRect area = kit::allocate(ui, {std::max(0.0F, width - spacing), size * 1.2F});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    float x = area.Min.x;
    for (const ImWchar c : glyphs) {
        font->RenderChar(&painter, size, {x, area.Min.y}, kit::packed(colour), c);
        x += font->GetCharAdvance(c) * size / font->FontSize + spacing;
    }
}

void copy_to_clipboard(MainUi& state, const std::string& text, std::string_view notice) {
    ImGui::SetClipboardText(text.c_str());
    state.host_state.notify(std::string(dil::cevir(notice)), Clock::now());
}

void id_column(kit::Ui& ui, MainUi& state) {
    const brand::Brand& b = ui.brand();
    kit::caption_text(ui, b.label, dil::cevir("Adres (ID)"));
    ui.row(40, [&] {
        kit::bold_label(ui, proto::cihaz_id_bicimle(state.config.id), 30, b.primary);
        if (icon_button(ui, "kimlik-kopyala", dil::cevir("ID'yi kopyala"), draw_copy_icon, panel_icon_button)) {
            copy_to_clipboard(state, state.config.id, dil::cevrilecek("ID kopyalandı"));
        }
    });
}

void password_column(kit::Ui& ui, MainUi& state) {
    const brand::Brand& b = ui.brand();
    if (!state.config.permanent_password_key.empty()) {
        kit::caption_text(ui, b.label, dil::cevir("Şifre"));
        kit::add_space(4);
        kit::bold_label(ui, dil::cevir("Kalıcı şifre etkin"), 18, b.text);
        kit::label(ui, dil::cevir("Gözetimsiz erişim açık"), 12, b.label);
        return;
    }
    kit::caption_text(ui, b.label, dil::cevir("Geçici şifre"));
    ui.row(40, [&] {
        spaced_text(ui, state.host.one_time_password(), 24, b.text, password_letter_spacing);
        if (icon_button(ui, "sifre-kopyala", dil::cevir("Şifreyi kopyala"), draw_copy_icon, panel_icon_button)) {
            copy_to_clipboard(state, state.host.one_time_password(), dil::cevrilecek("Şifre kopyalandı"));
        }
        if (icon_button(ui, "sifre-yenile", dil::cevir("Yeni şifre üret"), draw_renew_icon, panel_icon_button)) {
            (void)state.host.renew_one_time_password();
        }
    });
}

// Two equal columns side by side, the first on the reading side.
void two_columns(kit::Ui& ui, const std::function<void()>& first, const std::function<void()>& second) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float half = width / 2;
    const float first_x = ui.right_to_left ? start.x + half : start.x;
    const float second_x = ui.right_to_left ? start.x : start.x + half;
    float bottom = start.y;
    for (const auto& [x, column] : {std::pair{first_x, &first}, std::pair{second_x, &second}}) {
        ImGui::SetCursorScreenPos({x, start.y});
        inset(x - start.x, start.x + width - x - half, *column);
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    ImGui::SetCursorScreenPos({start.x, bottom});
    ImGui::Dummy({width, 0});
}

// The port field: a drag over 1024 … 65535 that sets `changed` only when a
// typed port is let go.
void direct_port_field(kit::Ui& ui, ThisDeviceInputs& inputs, std::uint16_t& port, bool& changed) {
    constexpr int lowest = 1024;
    constexpr int highest = 65535;
    constexpr float field_width = 80;
    int& shown = inputs.port ? *inputs.port : inputs.port.emplace(port);
    ui.place({field_width, ui.theme().widget_height});
    ImGui::SetNextItemWidth(field_width);
    ImGui::DragInt("##dogrudan-port", &shown, 0.25F, lowest, highest, "%d", ImGuiSliderFlags_AlwaysClamp);
    const ImGuiID id = ImGui::GetItemID();
    if (ImGui::TempInputIsActive(id)) inputs.port_typed = true;
    if (ImGui::IsItemDeactivated()) {
        if (inputs.port_typed && shown != port) {
            port = static_cast<std::uint16_t>(shown);
            changed = true;
        }
        inputs.port_typed = false;
    }
    if (!ImGui::IsItemActive() && !inputs.port_typed) inputs.port.reset();
}

// "Erişim": four switches and the port, applied at once.
void access_card(kit::Ui& ui, MainUi& state) {
    config::Config draft = config::clone_config(state.config);
    bool changed = false;
    const std::array<SettingRow, 4> rows{{
        {dil::cevir("Gelen bağlantılara izin ver"), dil::cevir("Kapalıyken kimse bu bilgisayara bağlanamaz."),
         [&] { switch_value(ui, draft.accept_incoming, changed); }},
        {dil::cevir("Şifresiz bağlantıda onay iste"),
         dil::cevir("Şifre girilmeden bağlanılırsa ekranda Kabul et / Reddet sorulur."),
         [&] { switch_value(ui, draft.allow_approval, changed); }},
        {dil::cevir("Pano eşitleme"),
         dil::cevir("Kopyalanan metin ve dosyalar paylaşılır; dosya yalnızca yapıştırıldığında aktarılır."),
         [&] { switch_value(ui, draft.clipboard_sync, changed); }},
        {dil::cevir("Aynı ağdan doğrudan bağlantı"),
         dil::cevir("Sunucu olmadan IP adresiyle bağlanılabilir. Portu değiştirirsen bağlananların da aynı portu "
                    "girmesi gerekir."),
         [&] {
             switch_value(ui, draft.direct_listen, changed);
             direct_port_field(ui, state.this_device, draft.direct_port, changed);
         }},
    }};
    kit::section_heading(ui, dil::cevir("Erişim"));
    card(ui, content_card(ui.brand()), [&] { setting_rows(ui, rows); });
    if (changed) apply_settings(state, std::move(draft));
}

// "Kalıcı şifre": the typed password set or the stored one removed, saved
// and published at once; the notice tells whether that worked.
void permanent_password_card(kit::Ui& ui, MainUi& state) {
    const brand::Brand& b = ui.brand();
    const bool stored = !state.config.permanent_password_key.empty();
    std::optional<std::string> new_key;
    auto& typed = state.this_device.new_password;
    const SettingRow row{
        stored ? dil::cevir("Kalıcı şifre ayarlı") : dil::cevir("Kalıcı şifre yok"),
        stored ? dil::cevir("Kalıcı şifre ayarlı; geçici şifre kullanılmıyor. Değiştirirsen bağlı olan cihazın "
                            "bağlantısı kopar.")
               : dil::cevir("Ayarlanırsa bu bilgisayara her zaman aynı şifreyle bağlanılabilir. En az 8 karakter "
                            "olmalı."),
        [&] {
            if (stored && kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Kaldır"))) new_key = "";
            const bool acceptable = permanent_password_acceptable(typed.data());
            ImGui::BeginDisabled(!acceptable);
            if (kit::outlined_button(ui, b.panel, b.text, dil::cevir("Ayarla")) && acceptable) {
                new_key = config::password_key(text::trim_space(typed.data()));
            }
            ImGui::EndDisabled();
            constexpr float field_width = 130;
            ui.place({field_width, ui.theme().widget_height});
            ImGui::SetNextItemWidth(field_width);
            ImGui::InputTextWithHint("##kalici-sifre", ui.shown(dil::cevir("yeni şifre")).c_str(), typed.data(),
                                     typed.size(), ImGuiInputTextFlags_Password);
        }};
    kit::section_heading(ui, dil::cevir("Kalıcı şifre (gözetimsiz erişim)"));
    card(ui, content_card(b), [&] { setting_rows(ui, std::span(&row, 1)); });
    if (!new_key) return;
    typed.fill(0);
    state.config.permanent_password_key = std::move(*new_key);
    const auto saved = state.host.save_settings_checked(config::clone_config(state.config));
    state.settings_draft = config::clone_config(state.config);
    std::string notice = !saved ? dil::bicimle(dil::cevir("Ayarlar kaydedilemedi: {}"), {saved.error().full_text()})
                         : state.config.permanent_password_key.empty()
                             ? std::string(dil::cevir("Kalıcı şifre kaldırıldı"))
                             : std::string(dil::cevir("Kalıcı şifre ayarlandı"));
    state.host_state.notify(std::move(notice), Clock::now());
}

void port_notice(kit::Ui& ui, const config::Config& before, const host::HostControl& host) {
    const brand::Brand& b = ui.brand();
    const bool settled = host.direct_port_settled();  // read first: a port bound after it is no failure
    const std::uint32_t bound = host.direct_port();
    const PortWarning warning = port_warning(before, bound, settled);
    if (warning == PortWarning::none) return;
    kit::add_space(4);
    const std::string text =
        warning == PortWarning::not_open
            ? std::string(dil::cevir("Doğrudan bağlantı açılamadı; başka bir uygulama açık olabilir. Sunucu üzerinden "
                                     "bağlantılar çalışıyor."))
            : dil::bicimle(dil::cevir("Seçilen port kullanımda; şimdilik {} portu kullanılıyor. Başka bir uygulama "
                                      "açık olabilir."),
                           {std::to_string(bound)});
    kit::label(ui, text, 12, b.warning, ImGui::GetContentRegionAvail().x);
}

// "Gözetimsiz erişim hizmeti": what the helper runs that ended say, then
// the card, and the helper run the user asked for.
void service_section(kit::Ui& ui, MainUi& state) {
    ServiceWatch& watch = state.this_device.service;
    const rt::Executor executor = state.runtime->executor();
    for (const HelperDone& done : watch.poll(executor, Clock::now())) {
        ServiceOutcome outcome = service_outcome(done.verb, done.result);
        if (outcome.installed) {
            state.config.service_installed = *outcome.installed;
            (void)config::save_config(state.home, state.config);  // the host side has no use for it
        }
        state.host_state.notify(std::move(outcome.notice), Clock::now());
    }
    kit::section_heading(ui, dil::cevir("Gözetimsiz erişim hizmeti"));
    std::optional<ServiceVerb> asked;
    card(ui, content_card(ui.brand()), [&] { asked = service_card(ui, watch); });
    if (asked) watch.run_helper(executor, *asked);
}

}  // namespace

void apply_settings(MainUi& state, config::Config settings) {
    state.config = std::move(settings);
    state.host.save_settings(config::clone_config(state.config));
    state.settings_draft = config::clone_config(state.config);
}

bool permanent_password_acceptable(std::string_view typed) {
    if (!text::is_valid_utf8(typed)) return false;
    const std::string_view kept = text::trim_space(typed);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < kept.size(); ++characters) (void)text::next_code_point(kept, at);
    return characters >= permanent_password_min;
}

Sharing sharing_state(bool accept_incoming, bool online) {
    if (!accept_incoming) return Sharing::off;
    return online ? Sharing::ready : Sharing::connecting;
}

bool server_notice_due(bool accept_incoming, std::string_view server, bool online, Clock::duration since_start) {
    return accept_incoming && !text::trim_space(server).empty() && !online && since_start > server_notice_delay;
}

PortWarning port_warning(const config::Config& settings, std::uint32_t bound_port, bool settled) {
    if (!settings.direct_listen || !settings.accept_incoming) return PortWarning::none;
    if (bound_port == 0) return settled ? PortWarning::not_open : PortWarning::none;
    return bound_port == settings.direct_port ? PortWarning::none : PortWarning::other_port;
}

std::optional<std::string> lan_addresses(std::span<const boost::asio::ip::address_v4> addresses, std::uint32_t port) {
    if (port == 0) return std::nullopt;
    std::string list;
    for (const auto& address : addresses) {
        if (!net::is_candidate_address(address)) continue;
        if (!list.empty()) list += ", ";
        list += port == default_direct_port ? address.to_string() : fmt::format("{}:{}", address.to_string(), port);
    }
    if (list.empty()) return std::nullopt;
    return list;
}

void this_device_panel(kit::Ui& ui, MainUi& state) {
    const brand::Brand& b = ui.brand();
    const Sharing sharing = sharing_state(state.config.accept_incoming, state.host_state.online);
    ui.row(64, [&] {
        status_tile(ui, sharing);
        sharing_text(ui, sharing, state.host_state.host_status, ImGui::GetContentRegionAvail().x - 80);
    });
    kit::add_space(14);
    two_columns(
        ui, [&] { id_column(ui, state); }, [&] { password_column(ui, state); });
    const std::uint32_t port = state.host.direct_port();
    const auto addresses = net::interface_addresses();
    if (const auto list = lan_addresses(addresses, port)) {
        kit::add_space(6);
        kit::label(ui,
                   dil::bicimle(dil::cevir("Aynı ağdaki cihazlar şu adresle de bağlanabilir: {} (port {})"),
                                {*list, std::to_string(port)}),
                   12, b.label, ImGui::GetContentRegionAvail().x);
    }
}

void this_device_page(kit::Ui& ui, MainUi& state) {
    const brand::Brand& b = ui.brand();
    page_header(ui, no_actions_width, dil::cevir("Bu Cihaz"),
                dil::cevir("Başkalarının bu bilgisayara bağlanabilmesi için"), {});
    const auto since_start = std::max(Clock::duration::zero(), Clock::now() - state.started_at);
    if (server_notice_due(state.config.accept_incoming, state.config.server, state.host_state.online, since_start)) {
        notice_card(ui, dil::bicimle(dil::cevir("Sunucuya ulaşılamıyor: {}"), {state.host_state.host_status}));
        kit::add_space(10);
    }
    file_copy_cards(ui, state.host_state.transfers);
    card(ui, raised_card(b, {22, 20}), [&] { this_device_panel(ui, state); });
    if (const auto& sessions = state.host_state.active_sessions; !sessions.empty()) {
        kit::section_heading(ui, dil::cevir("Bu bilgisayara bağlı olanlar"));
        SessionRequests requests;
        card(ui, content_card(b), [&] { requests = connected_viewers_card(ui, sessions, Clock::now()); });
        send_session_requests(state.host, requests);
    }
    // The warnings judge the settings as they were before this frame.
    const config::Config before = config::clone_config(state.config);
    access_card(ui, state);
    port_notice(ui, before, state.host);
    permanent_password_card(ui, state);
    service_section(ui, state);
    kit::add_space(10);
}

}  // namespace norvale::main_ui
