#include "app/main_ui/events.hpp"

#include <algorithm>
#include <utility>

#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "proto/metin.hpp"

namespace norvale::main_ui {
namespace {

namespace event = host::host_event;

bool hidden_from_names(char32_t cp) {
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool bidi_embedding = cp >= 0x202A && cp <= 0x202E;
    const bool bidi_isolate = cp >= 0x2066 && cp <= 0x2069;
    return control || bidi_embedding || bidi_isolate;
}

IncomingSession* session_of(HostState& state, std::uint64_t session_id) {
    auto found = std::ranges::find(state.active_sessions, session_id, &IncomingSession::session_id);
    return found == state.active_sessions.end() ? nullptr : &*found;
}

PendingApproval pending_approval(event::ApprovalRequest request, Clock::time_point now) {
    return {.viewer_name = std::move(request.viewer_name),
            .fingerprint = std::move(request.fingerprint),
            .proof_name = std::move(request.device_name),
            .arrived = now,
            .offered = request.perms,
            .chosen = request.perms,
            .request_id = request.request_id,
            .known = request.known,
            .os = request.platform};
}

IncomingSession incoming_session(event::SessionStarted started, Clock::time_point now) {
    return {.viewer_name = std::move(started.viewer_name),
            .route = std::move(started.route),
            .fingerprint = std::move(started.fingerprint),
            .device_name = std::move(started.device_name),
            .support = std::move(started.support),
            .perms = started.perms,
            .session_id = started.session_id,
            .hello_flag = started.hello_flag,
            .platform = started.platform,
            .started_at = now};
}

void on_session_ended(HostState& state, const event::SessionEnded& ended, Clock::time_point now) {
    const auto* session = session_of(state, ended.session_id);
    if (session == nullptr) return;
    state.notify(
        dil::bicimle(dil::cevir("{} bağlantısı sona erdi ({})"), {peer_text(session->viewer_name), ended.reason}), now);
    std::erase_if(state.active_sessions, [&](const auto& s) { return s.session_id == ended.session_id; });
}

void on_transfer(HostState& state, event::TransferProgress progress, Clock::time_point now) {
    if (progress.done < progress.total || !progress.current.empty()) {
        state.transfers.insert_or_assign(progress.id, TransferEntry{.name = std::move(progress.name),
                                                                    .current = std::move(progress.current),
                                                                    .done = progress.done,
                                                                    .total = progress.total,
                                                                    .outgoing = progress.outgoing,
                                                                    .updated_at = now});
        return;
    }
    const auto found = state.transfers.find(progress.id);
    if (found == state.transfers.end()) return;
    const auto pattern = found->second.outgoing ? dil::cevir("Kopyalandı (bu bilgisayardan gönderildi): {}")
                                                : dil::cevir("Kopyalandı (bu bilgisayara alındı): {}");
    state.notify(dil::bicimle(pattern, {peer_text(found->second.name)}), now);
    state.transfers.erase(found);
}

}  // namespace

std::string peer_text(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t cp = text::next_code_point(text, at);
        if (hidden_from_names(cp)) continue;
        if (characters == peer_text_limit) {
            // The 64th character becomes the ellipsis.
            std::size_t last = out.size();
            while (last > 0 && (static_cast<unsigned char>(out[last - 1]) & 0xC0U) == 0x80U) --last;
            out.resize(last - 1);
            out += "…";
            return out;
        }
        text::append_utf8(out, cp);
        ++characters;
    }
    return out;
}

EventEffects apply_host_event(HostState& state, host::HostEvent next, Clock::time_point now) {
    EventEffects effects;
    std::visit(Overloaded{
                   [&](event::Status& e) {
                       state.host_status = std::move(e.text);
                       state.online = e.online;
                   },
                   [&](event::ApprovalRequest& e) {
                       state.approvals.push_back(pending_approval(std::move(e), now));
                       effects.bring_forward = true;
                   },
                   [&](const event::ApprovalClosed& e) { remove_approval(state.approvals, e.request_id); },
                   [&](event::SessionStarted& e) {
                       state.notify(dil::bicimle(dil::cevir("{} bu cihaza bağlandı"), {peer_text(e.viewer_name)}), now);
                       state.active_sessions.push_back(incoming_session(std::move(e), now));
                       effects.reload_known_devices = true;
                   },
                   [&](const event::SessionEnded& e) { on_session_ended(state, e, now); },
                   [&](const event::PermissionsChanged& e) {
                       if (auto* session = session_of(state, e.session_id)) session->perms = e.perms;
                   },
                   [&](const event::AudioState& e) {
                       if (auto* session = session_of(state, e.session_id)) {
                           session->audio_system = e.system_sound;
                           session->audio_mic = e.microphone;
                       }
                   },
                   [&](event::TransferProgress& e) { on_transfer(state, std::move(e), now); },
                   [&](event::Info& e) { state.notify(std::move(e.text), now); },
               },
               next);
    return effects;
}

TrayOutcome tray_outcome(const TrayCommand& command) {
    return std::visit(Overloaded{
                          [](const tray_command::Show& show) {
                              return TrayOutcome{.show = true, .open_settings = show.page == "ayarlar"};
                          },
                          [](const tray_command::SwitchesChanged&) { return TrayOutcome{.read_switches = true}; },
                          [](const tray_command::CheckUpdates&) { return TrayOutcome{.check_updates = true}; },
                      },
                      command);
}

void take_tray_switches(const config::Config& saved, config::Config& settings) {
    settings.accept_incoming = saved.accept_incoming;
    settings.allow_approval = saved.allow_approval;
    settings.clipboard_sync = saved.clipboard_sync;
}

std::optional<std::string> update_notice(UpdateNotices& notices, const UpdateCheckCopy& check,
                                         std::string_view product_name, std::string_view version) {
    if (check.generation == notices.seen) return std::nullopt;
    notices.seen = check.generation;
    if (!notices.asked) return std::nullopt;
    notices.asked = false;
    if (check.latest) return dil::bicimle(dil::cevir("Yeni sürüm var: {}"), {*check.latest});
    if (check.error) return std::string(dil::cevir("Sürüm denetlenemedi: sunucuya ulaşılamadı"));
    return dil::bicimle(dil::cevir("{} güncel ({})"), {product_name, version});
}

TrayItems tray_items(const config::Config& settings, bool online, const update::UpdateStatus& status,
                     const std::optional<std::string>& latest) {
    TrayItems items;
    if (!settings.accept_incoming) {
        items.status = dil::cevir("Paylaşım kapalı");
    } else if (!online) {
        items.status = dil::cevir("Sunucuya bağlanılıyor…");
    } else {
        items.status = dil::bicimle(dil::cevir("Bağlantıya hazır · ID {}"), {proto::cihaz_id_bicimle(settings.id)});
    }
    if (const auto* downloading = std::get_if<update::Downloading>(&status)) {
        items.update = dil::bicimle(dil::cevir("Sürüm {} kuruluyor…"), {downloading->version});
    } else if (const auto* installing = std::get_if<update::Installing>(&status)) {
        items.update = dil::bicimle(dil::cevir("Sürüm {} kuruluyor…"), {installing->version});
    } else if (const auto* installed = std::get_if<update::Installed>(&status)) {
        items.update = dil::bicimle(dil::cevir("Yeniden başlat ({} kuruldu)"), {installed->version});
        items.update_mode = 2;
    } else if (latest) {
        items.update = dil::bicimle(dil::cevir("Yeni sürüm var: {} — İndir"), {*latest});
        items.update_mode = 1;
    } else {
        items.update = dil::cevir("Güncellemeleri denetle");
    }
    return items;
}

}  // namespace norvale::main_ui
