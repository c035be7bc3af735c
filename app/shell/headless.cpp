#include "app/shell/headless.hpp"

#include <chrono>
#include <csignal>
#include <optional>
#include <string_view>

#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include "app/shell/console.hpp"
#include "app/shell/session_features.hpp"
#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/host_start.hpp"
#include "proto/metin.hpp"
#include "rt/time.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;

constexpr auto session_end_wait = 2s;

std::string_view flag(bool on) { return on ? "true" : "false"; }

rt::awaitable<void> wait_for_stop_signal(std::shared_ptr<rt::asio::signal_set> signals) {
    (void)co_await signals->async_wait(rt::asio::as_tuple(rt::asio::use_awaitable));
}

// Lets the sessions see their viewers go before the runtime stops under them.
rt::awaitable<void> end_sessions(host::HostControl host) {
    host.end_all_sessions();
    const auto deadline = std::chrono::steady_clock::now() + session_end_wait;
    while (host.active_sessions() != 0 && std::chrono::steady_clock::now() < deadline) {
        co_await rt::sleep(20ms);
    }
}

rt::awaitable<void> serve_until_stopped(rt::mpsc::Receiver<host::HostEvent> events, host::HostControl host,
                                        std::shared_ptr<rt::asio::signal_set> signals) {
    auto printing = print_session_events(std::move(events), host);
    auto stop = wait_for_stop_signal(std::move(signals));
    const auto ended = co_await rt::first_of(std::move(printing), std::move(stop));
    if (ended.index() == 1) co_await end_sessions(std::move(host));
}

}  // namespace

std::vector<std::string> headless_event_lines(const host::HostEvent& event) {
    using namespace host::host_event;
    return std::visit(
        Overloaded{
            [](const Status& e) -> std::vector<std::string> {
                return {fmt::format("[durum] {} {}", e.online ? "●" : "○", e.text)};
            },
            [](const ApprovalRequest& e) -> std::vector<std::string> {
                return {fmt::format("[onay] {} bağlanmak istiyor — arayüzsüz modda reddedildi",
                                    log::escape_controls(e.viewer_name))};
            },
            [](const SessionStarted& e) -> std::vector<std::string> {
                return {fmt::format("[oturum] {} bağlandı ({}) · cihaz {}", log::escape_controls(e.viewer_name),
                                    e.route, log::escape_controls(e.fingerprint)),
                        fmt::format("[yetki] {}", config::session_perms_text(e.perms))};
            },
            [](const SessionEnded& e) -> std::vector<std::string> {
                return {fmt::format("[oturum] bitti: {}", log::escape_controls(e.reason))};
            },
            [](const AudioState& e) -> std::vector<std::string> {
                return {fmt::format("[ses] sistem sesi: {}, mikrofon: {}", flag(e.system_sound), flag(e.microphone))};
            },
            [](const Info& e) -> std::vector<std::string> {
                return {fmt::format("[bilgi] {}", log::escape_controls(e.text))};
            },
            [](const auto&) -> std::vector<std::string> { return {}; },
        },
        event);
}

rt::awaitable<void> print_session_events(rt::mpsc::Receiver<host::HostEvent> events, host::HostControl host) {
    for (;;) {
        auto event = co_await events.recv();
        if (!event) co_return;
        for (const auto& line : headless_event_lines(*event)) print_line(line);
        // Nobody is at this screen to approve: the waiting handshake is refused at once.
        if (const auto* request = std::get_if<host::host_event::ApprovalRequest>(&*event)) {
            host.answer_approval(request->request_id, std::nullopt);
        }
    }
}

Result<void> run_headless(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings) {
    const bool permanent = !settings.permanent_password_key.empty();
    if (!permanent) {
        print_error_line("Uyarı: kalıcı parola ayarlı değil; geçici parola aşağıda gösterilecek.");
    }
    // Installed before anything is printed, so that a stop asked for as soon
    // as the banner shows ends the mode in order.
    auto signals = std::make_shared<rt::asio::signal_set>(runtime->executor(), SIGINT, SIGTERM);
    auto publisher = std::make_shared<config::ConfigPublisher>(home, config::clone_config(settings));
    auto started =
        host::start_host(runtime->executor(), std::move(publisher), program_host_parts(home, runtime->executor()));
    if (!started) return fail(started.error());
    std::optional<host::HostHandle> host(std::move(*started));

    print_line("Norvale host çalışıyor");
    print_line("  ID     : " + proto::cihaz_id_bicimle(settings.id));
    print_line("  Parola : " + (permanent ? std::string("(kalıcı parola)") : host->control.one_time_password()));

    (void)runtime->block_on(serve_until_stopped(std::move(host->events), host->control, signals));
    signals.reset();
    host.reset();
    runtime->shutdown();
    return {};
}

}  // namespace norvale::app
