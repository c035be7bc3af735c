#include "app/main_ui/kurum_events.hpp"

#include <algorithm>
#include <utility>

#include "app/main_ui/device_text.hpp"
#include "app/main_ui/services.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/kurumsal/cevrimici.hpp"
#include "core/kurumsal/defter_esitleme.hpp"
#include "core/kurumsal/giris.hpp"
#include "rt/task.hpp"

namespace norvale::main_ui {
namespace {

constexpr std::string_view log_target = "norvale::main_ui";

bool server_set(const config::Config& settings) { return !text::is_blank(settings.server); }

void spawn_detached(rt::Runtime& runtime, rt::awaitable<void> task) {
    (void)rt::spawn(runtime.executor(), std::move(task));  // runs detached
}

// Each answer's change; true when the book's synchronisation may follow.
bool apply(const KurumTargets& t, kurum_event::KurumInfo& e, Clock::time_point /*now*/) {
    t.kurum.sign_in_methods = std::move(e.methods);
    return true;
}

bool apply(const KurumTargets& t, kurum_event::SignedIn& e, Clock::time_point now) {
    t.notices.notify(dil::bicimle(dil::cevir("Hoş geldiniz, {}"), {e.session.ad}), now);
    t.kurum.book.ekipler = e.session.ekipler;
    t.kurum.session = std::move(e.session);
    t.kurum.sign_in_dialog.reset();
    return true;
}

// A failure or a code for a dialog closed meanwhile is dropped.
bool apply(const KurumTargets& t, kurum_event::SignInFailed& e, Clock::time_point /*now*/) {
    if (auto& dialog = t.kurum.sign_in_dialog) {
        dialog->busy = false;
        dialog->browser_code.reset();
        dialog->error = std::move(e.text);
    }
    return false;
}

bool apply(const KurumTargets& t, kurum_event::BrowserCode& e, Clock::time_point /*now*/) {
    if (auto& dialog = t.kurum.sign_in_dialog) {
        dialog->browser_code = std::move(e);
        dialog->error.reset();
    }
    return false;
}

bool apply(const KurumTargets& t, kurum_event::OnlineDevices& e, Clock::time_point /*now*/) {
    t.devices.online_ids = {std::make_move_iterator(e.ids.begin()), std::make_move_iterator(e.ids.end())};
    return false;
}

// The task saved the merged book; the window takes it from the file.
bool apply(const KurumTargets& t, kurum_event::BookSynced& e, Clock::time_point now) {
    t.kurum.book = kurum::defteri_yukle(t.home);
    t.kurum.book_conflict = e.conflict;
    if (e.conflict) {
        t.notices.notify(
            std::string(
                dil::cevir("Ortak defter başka bir kullanıcı tarafından da değiştirilmiş; son yazılan kayıt geçerli")),
            now);
    }
    return false;
}

bool apply(const KurumTargets& t, kurum_event::BookSyncFailed& e, Clock::time_point now) {
    t.notices.notify(dil::bicimle(dil::cevir("Ortak defter eşitlenemedi: {}"), {e.text}), now);
    return false;
}

}  // namespace

bool apply_kurum_event(const KurumTargets& targets, KurumEvent event, Clock::time_point now) {
    return std::visit([&](auto& e) { return apply(targets, e, now); }, event);
}

bool book_sync_allowed(const KurumState& kurum, const config::Config& settings) {
    return kurum.session && kurum::oturum_gecerli(*kurum.session) && settings.sync_team_book;
}

void start_book_sync(rt::Runtime& runtime, const KurumState& kurum, const config::Config& settings,
                     const config::DataDir& home, const rt::mpsc::UnboundedSender<KurumEvent>& events) {
    if (!book_sync_allowed(kurum, settings)) return;
    spawn_detached(runtime, ortak_defter_sync_task(config::clone_config(settings), home, *kurum.session, events));
}

rt::awaitable<void> kurum_request_task(config::Config settings, rt::mpsc::UnboundedSender<KurumEvent> events) {
    auto asking = kurum::giris_yontemlerini_al(std::move(settings));
    auto methods = co_await std::move(asking);
    if (!methods) {
        log::debug(log_target, "kurumsal giriş yöntemleri alınamadı: " + methods.error().full_text());
        co_return;
    }
    kurum_event::KurumInfo info;
    for (const auto method : *methods) info.methods.push_back(static_cast<std::uint8_t>(method));
    events.send(std::move(info));
    request_main_repaint();
}

void start_kurum_request(rt::Runtime& runtime, const config::Config& settings,
                         const rt::mpsc::UnboundedSender<KurumEvent>& events) {
    if (server_set(settings)) spawn_detached(runtime, kurum_request_task(config::clone_config(settings), events));
}

rt::awaitable<void> ortak_defter_sync_task(config::Config settings, config::DataDir home, kurum::Oturum session,
                                           rt::mpsc::UnboundedSender<KurumEvent> events) {
    auto syncing = kurum::defteri_esitle(std::move(settings), std::move(home), std::move(session));
    auto synced = co_await std::move(syncing);
    if (synced) {
        events.send(kurum_event::BookSynced{*synced});
    } else {
        events.send(kurum_event::BookSyncFailed{synced.error().full_text()});
    }
    request_main_repaint();
}

std::optional<std::vector<std::string>> online_round(const config::Config& settings, const kurum::OrtakDefter& book,
                                                     Clock::time_point last_check, Clock::time_point now) {
    if (!server_set(settings)) return std::nullopt;
    // A check ahead of now gives a negative wait, which is not yet due too.
    if (now - last_check < online_round_interval) return std::nullopt;
    std::vector<std::string> ids;
    const auto take = [&](const std::string& target) {
        if (is_device_id(target)) ids.push_back(config::normalize_target(target));
    };
    for (const auto& device : settings.devices) take(device.target);
    for (const auto& record : kurum::defter_listesi(book)) take(record.hedef);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

rt::awaitable<void> kurum_online_task(config::Config settings, std::vector<std::string> ids,
                                      rt::mpsc::UnboundedSender<KurumEvent> events) {
    auto asking = kurum::cevrimici_cihazlar(std::move(settings), std::move(ids));
    auto online = co_await std::move(asking);
    if (!online) {
        log::debug(log_target, "çevrimiçi sorgusu başarısız: " + online.error().full_text());
        co_return;
    }
    events.send(kurum_event::OnlineDevices{std::move(*online)});
    request_main_repaint();
}

void start_online_round(rt::Runtime& runtime, const config::Config& settings, const kurum::OrtakDefter& book,
                        Clock::time_point& last_check, const rt::mpsc::UnboundedSender<KurumEvent>& events,
                        Clock::time_point now) {
    auto ids = online_round(settings, book, last_check, now);
    if (!ids) return;
    last_check = now;
    if (ids->empty()) return;
    spawn_detached(runtime, kurum_online_task(config::clone_config(settings), std::move(*ids), events));
}

}  // namespace norvale::main_ui
