#include "core/host/service.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/host/connection.hpp"
#include "core/host/listener_rules.hpp"
#include "core/net/resolve.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "rt/task.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

constexpr std::string_view log_target = "norvale_core::host";
// Not translated: the viewer translates the close reasons it knows.
constexpr std::string_view settings_changed_reason = "ayarlar degisti";
// How often a closed listener looks whether its connections are gone.
constexpr auto close_poll = std::chrono::milliseconds(10);

// The listener of the passes so far, with the `direct_port` it was opened
// for (not the port finally bound, which may be a fall-back).
struct DirectListener {
    std::uint16_t configured_port = 0;
    quic::Endpoint endpoint;
};

// Closes every connection of the listener, waits a bounded time for them to
// go and forgets the port.
quic::Task<void> close_listener(DirectListener listener, std::shared_ptr<HostShared> shared) {
    shared->set_direct_bind_settled(false);
    listener.endpoint.close(0, settings_changed_reason);
    const auto deadline = std::chrono::steady_clock::now() + shared->timings().listener.close_wait;
    while (listener.endpoint.stats().connections != 0 && std::chrono::steady_clock::now() < deadline) {
        co_await rt::sleep(close_poll);
    }
    shared->set_bound_direct_port(0);
}

// Binds a listener for `port`, waiting out a busy port for a while and then
// trying the fall-back ports; the user hears of a fall-back and of a failure.
quic::Task<std::optional<DirectListener>> open_listener(std::uint16_t port, std::shared_ptr<HostShared> shared) {
    shared->set_direct_bind_settled(false);
    BindSchedule schedule(port, BindSchedule::Clock::now(), shared->timings().listener);
    for (auto attempt = std::optional(schedule.first()); attempt;) {
        if (attempt->pause.count() != 0) co_await rt::sleep(attempt->pause);
        auto binding = bind_direct_listener(shared->server_config(), attempt->port);
        auto bound = co_await std::move(binding);
        if (bound) {
            log::info(log_target, "doğrudan bağlantılar dinleniyor", {{"port", bound->port}});
            shared->set_bound_direct_port(bound->port);
            shared->set_direct_bind_settled(true);
            // Told after the port is in place: a window that reads it on the notice finds it.
            if (auto notice = bound_port_notice(port, bound->port)) {
                shared->send_event(host_event::Info{std::string(*notice)});
            }
            co_return DirectListener{port, std::move(bound->endpoint)};
        }
        attempt = schedule.after_failure(std::move(bound.error()), BindSchedule::Clock::now());
    }
    const std::string reason = schedule.failure().full_text();
    log::warn(log_target, "doğrudan bağlantı portu açılamadı: " + reason, {{"port", port}});
    shared->set_direct_bind_settled(true);
    shared->send_event(host_event::Info{std::string(bind_failure_notice())});
    co_return std::nullopt;
}

// The listener this pass runs with: `current` kept, closed, or replaced as the
// settings want.
quic::Task<std::optional<DirectListener>> settle_listener(std::optional<DirectListener> current,
                                                          std::shared_ptr<const config::Config> settings,
                                                          std::shared_ptr<HostShared> shared) {
    const std::optional<std::uint16_t> current_port = current ? std::optional(current->configured_port) : std::nullopt;
    const ListenerPlan plan =
        plan_listener(current_port, settings->accept_incoming, settings->direct_listen, settings->direct_port);
    if (plan.close_current) {
        auto closing = close_listener(std::move(*current), shared);
        co_await std::move(closing);
        current.reset();
    }
    if (plan.bind_port) {
        auto opening = open_listener(*plan.bind_port, shared);
        current = co_await std::move(opening);
    }
    co_return current;
}

// Starts the registration and its notice loop in `pass`, or tells the window
// why there is none.
void start_registration(const config::Config& settings, const std::shared_ptr<HostShared>& shared,
                        rt::TaskGroup& pass) {
    // Without a rendezvous client a configured server is as good as none.
    const std::string_view server = shared->registration() ? std::string_view(settings.server) : "";
    if (auto blocker = registration_blocker(settings.accept_incoming, server)) {
        shared->send_event(host_event::Status{std::string(*blocker), false});
        return;
    }
    auto [notices, received] = rt::mpsc::unbounded<RegistrationNotice>();
    (void)pass.spawn(shared->registration()(settings, shared->server_config(), std::move(notices)));
    (void)pass.spawn(host_incoming_loop(std::move(received), shared));
}

}  // namespace

quic::Task<Result<BoundListener>> bind_direct_listener(std::shared_ptr<const quic::ServerConfig> server,
                                                       std::uint16_t port) {
    auto socket = net::bind_udp(port);
    if (!socket) co_return fail(std::move(socket.error()));
    auto making = net::make_endpoint(std::move(*socket), std::move(server));
    auto endpoint = co_await std::move(making);
    if (!endpoint) co_return fail(std::move(endpoint.error()));
    const std::uint16_t local_port = endpoint->local_address().port();  // 0 when it cannot be read
    co_return BoundListener{local_port != 0 ? local_port : port, std::move(*endpoint)};
}

quic::Task<void> host_accept_loop(quic::Endpoint endpoint, std::shared_ptr<HostShared> shared) {
    const auto executor = co_await boost::asio::this_coro::executor;
    for (;;) {
        auto accepting = endpoint.accept();
        auto connection = co_await std::move(accepting);
        if (!connection) co_return;  // the endpoint was closed
        const std::string remote = net::address_text(connection->remote_address());
        std::string route = dil::bicimle(dil::cevir("doğrudan IP ({})"), {remote});
        (void)rt::spawn(executor, host_connection(std::move(route), std::move(*connection), shared));
    }
}

quic::Task<void> host_incoming_loop(rt::mpsc::Receiver<RegistrationNotice> notices,
                                    std::shared_ptr<HostShared> shared) {
    const auto executor = co_await boost::asio::this_coro::executor;
    for (;;) {
        auto receiving = notices.recv();
        auto notice = co_await std::move(receiving);
        if (!notice) co_return;
        if (auto* status = std::get_if<registration_notice::Status>(&*notice)) {
            shared->send_event(host_event::Status{std::move(status->text), status->online});
        } else if (auto& request = std::get<registration_notice::ConnectRequest>(*notice); request.reach) {
            (void)rt::spawn(executor, request.reach(shared));
        }
    }
}

quic::Task<void> host_reached_task(quic::Connection connection, std::shared_ptr<std::atomic<bool>> served,
                                   std::shared_ptr<HostShared> shared) {
    if (served->load(std::memory_order_acquire)) co_return;  // the dropped connection closes
    const auto remote = connection.remote_address();
    std::string route = remote.port() == 0 ? "?" : net::address_text(remote);
    auto session = host_connection(std::move(route), std::move(connection), std::move(shared));
    // Only a session that ran uses the endpoint up: the viewer races its
    // candidates, and the attempts it drops close before they authenticate,
    // perhaps while the one it kept is still connecting.
    if (co_await std::move(session)) served->store(true, std::memory_order_release);
}

rt::awaitable<void> host_service(std::shared_ptr<HostShared> shared) {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto changes = shared->settings().subscribe();
    std::optional<DirectListener> listener;
    for (bool more = true; more;) {
        // The pass reads this record alone; later publications do not touch it.
        const std::shared_ptr<const config::Config> settings = changes.borrow();
        rt::TaskGroup pass(executor);
        start_registration(*settings, shared, pass);
        auto settling = settle_listener(std::move(listener), settings, shared);
        listener = co_await std::move(settling);
        if (listener) (void)pass.spawn(host_accept_loop(listener->endpoint, shared));
        // Several publications during a pass make one new pass, with the newest.
        auto changing = changes.changed();
        more = co_await std::move(changing);
        auto ending = pass.close();
        co_await std::move(ending);
    }
}

}  // namespace norvale::host
