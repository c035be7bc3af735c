#include "app/main_ui/connected_viewers.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/main_ui/events.hpp"
#include "app/main_ui/setting_row.hpp"
#include "core/dil/dil.hpp"
#include "proto/metin.hpp"

namespace norvale::main_ui {
namespace {

constexpr float note_size = 11.5F;
constexpr float fold_title_size = 12;

// The switch of this computer's microphone towards the viewer: faded and
// deaf while the session may not hear it.
void microphone_button(kit::Ui& ui, const IncomingSession& session, SessionRequests& requests) {
    const brand::Brand& b = ui.brand();
    const bool allowed = session.perms.audio_in;
    const bool on = session.audio_mic;
    const float side = ui.theme().widget_height;
    ui.place({side, side});
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!allowed);
    if (ImGui::Selectable("    ##mikrofon", on, 0, {side, side})) {
        requests.microphone = MicrophoneRequest{session.session_id, !on};
    }
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const std::string_view hint = !allowed ? dil::cevir("Mikrofonla konuşma yetkisi bu oturumda kapalı")
                                      : on     ? dil::cevir("Mikrofonumu kapat")
                                               : dil::cevir("Mikrofonumla konuş");
        ImGui::SetTooltip("%s", ui.shown(hint).c_str());
    }
    kit::Colour ink = on ? b.error : b.label;
    // Faded as the disabled button under it.
    if (!allowed) ink.a = static_cast<std::uint8_t>(static_cast<float>(ink.a) * ImGui::GetStyle().DisabledAlpha);
    kit::draw_microphone_icon(*ImGui::GetWindowDrawList(), min.x + side / 2, min.y + side / 2, ink, on);
}

void sound_note(kit::Ui& ui) {
    const brand::Brand& b = ui.brand();
    const ImRect area = kit::allocate(ui, {20, 20});
    kit::draw_speaker_icon(*ImGui::GetWindowDrawList(), area.GetCenter().x, area.GetCenter().y, 7.5F, b.primary, true);
    kit::label(ui, dil::cevir("Sesiniz paylaşılıyor"), note_size, b.primary);
}

// The row's value, from the far edge inwards.
void session_controls(kit::Ui& ui, const IncomingSession& session, SessionRequests& requests) {
    const brand::Brand& b = ui.brand();
    if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Bağlantıyı Kes"))) {
        requests.disconnect = session.session_id;
    }
    microphone_button(ui, session, requests);
    if (session.audio_system) sound_note(ui);
}

// The session's permissions under a fold of its own, closed at first.
void session_permissions(kit::Ui& ui, const IncomingSession& session, SessionRequests& requests) {
    const std::string id = fmt::format("oturum-yetki-{}", session.session_id);
    ImGui::PushFont(ui.font({kit::proportional_family, fold_title_size}));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::straight(ui.brand().label));
    const bool open = ImGui::TreeNodeEx(id.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s",
                                        ui.shown(dil::cevir("Bu oturumun yetkileri")).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!open) return;
    ImGui::PushID(id.c_str());
    if (auto change = session_perms_editor(ui, session)) requests.perms = *change;
    ImGui::PopID();
}

}  // namespace

std::string viewer_label(const IncomingSession& session) {
    if (session.device_name.empty() || session.device_name == session.viewer_name) {
        return peer_text(session.viewer_name);
    }
    return fmt::format("{} ({})", peer_text(session.viewer_name), peer_text(session.device_name));
}

std::string viewer_help(const IncomingSession& session, Clock::time_point now) {
    const auto minutes = now > session.started_at
                             ? std::chrono::duration_cast<std::chrono::minutes>(now - session.started_at).count()
                             : 0;
    const std::string key = session.fingerprint.empty() ? std::string(dil::cevir("cihaz anahtarı yok (eski sürüm)"))
                                                        : peer_text(session.fingerprint);
    std::string line =
        fmt::format("{} · {} · {} dk · {}", proto::platform_name(session.platform), session.route, minutes, key);
    if (session.support.empty()) return line;
    return fmt::format("{} · {}", dil::cevir_ileti(session.support), line);
}

SessionRequests connected_viewers_card(kit::Ui& ui, std::span<const IncomingSession> sessions, Clock::time_point now) {
    SessionRequests requests;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const IncomingSession& session = sessions[i];
        const std::string label = viewer_label(session);
        const std::string help = viewer_help(session, now);
        ImGui::PushID(static_cast<int>(i));
        kit::add_space(row_space);
        setting_row(ui, {label, help, [&] { session_controls(ui, session, requests); }});
        kit::add_space(row_space);
        if (i + 1 < sessions.size()) row_separator(ui);
        session_permissions(ui, session, requests);
        ImGui::PopID();
    }
    return requests;
}

void send_session_requests(const host::HostControl& host, const SessionRequests& requests) {
    if (requests.disconnect) host.end_session(*requests.disconnect);
    if (requests.perms) host.set_session_perms(requests.perms->session_id, requests.perms->perms);
    if (requests.microphone) host.set_session_microphone(requests.microphone->session_id, requests.microphone->on);
}

}  // namespace norvale::main_ui
