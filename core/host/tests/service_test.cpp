// The service loop with a real host: passes per settings version, the direct
// listener on real UDP ports (busy ones held by plain sockets), the
// registration seam and the connections of a reach.
#include "core/host/service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/net/socket.hpp"
#include "rt/time.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::host::testing {
namespace {

constexpr std::string_view no_server = "Sunucu ayarlanmadı (yalnızca doğrudan IP)";
constexpr std::string_view incoming_off = "Gelen bağlantılar kapalı";
constexpr std::string_view listening = "doğrudan bağlantılar dinleniyor";

// Ports held by plain UDP sockets, as another program would hold them.
struct HeldPorts {
    std::uint16_t first = 0;
    std::vector<net::UdpSocket> sockets;
};

bool port_is_free(std::uint16_t port) { return net::bind_udp(port).has_value(); }

// `busy` (at least one) consecutive ports held, and the `free_after` ports
// above them free when this returns.
HeldPorts hold_ports(std::size_t busy, std::size_t free_after) {
    for (int tries = 0; tries < 50; ++tries) {
        auto first = net::bind_udp(0);
        if (!first) continue;
        HeldPorts held{.first = *first->local_port(), .sockets = {}};
        if (held.first + busy + free_after > 65535) continue;
        held.sockets.push_back(std::move(*first));
        for (std::size_t i = 1; i < busy; ++i) {
            auto next = net::bind_udp(static_cast<std::uint16_t>(held.first + i));
            if (!next) break;
            held.sockets.push_back(std::move(*next));
        }
        bool free = held.sockets.size() == busy;
        for (std::size_t i = busy; free && i < busy + free_after; ++i) {
            free = port_is_free(static_cast<std::uint16_t>(held.first + i));
        }
        if (free) return held;
    }
    ADD_FAILURE() << "no run of ports to hold";
    return {};
}

// A port nothing holds just now.
std::uint16_t free_port() { return *net::bind_udp(0)->local_port(); }

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ServiceTest : public HostTest {
protected:
    // The events sent so far.
    std::vector<HostEvent> events_now() {
        std::vector<HostEvent> events;
        while (auto event = host_handle->events.try_recv()) events.push_back(std::move(*event));
        return events;
    }
    template <class E>
    static std::size_t count_of(const std::vector<HostEvent>& events) {
        return std::ranges::count_if(events, [](const HostEvent& e) { return std::holds_alternative<E>(e); });
    }

    // A viewer admitted with the one-time password.
    std::shared_ptr<ScriptedViewer> admitted_viewer_at(std::uint16_t port) {
        auto viewer_side = viewer_at(port);
        ViewerScript script;
        script.password = control().one_time_password();
        EXPECT_TRUE(handshake(viewer_side, script).accepted.has_value());
        return viewer_side;
    }

    quic::ConnectionClose closed(const std::shared_ptr<ScriptedViewer>& viewer_side) {
        return *run(viewer_side->connection().closed());
    }
    static void expect_settings_changed(const quic::ConnectionClose& close) {
        EXPECT_EQ(close.kind, quic::ConnectionClose::Kind::application);
        EXPECT_EQ(close.code, 0u);
        EXPECT_EQ(close.reason, "ayarlar degisti");
    }
};

// Long enough that a viewer which never opens its control stream is still
// waiting when the listener closes.
HostTimings patient_timings() {
    HostTimings timings = fast_timings();
    timings.control_stream_wait = 10s;
    return timings;
}

TEST_F(ServiceTest, DirectViewerIsAdmittedAndRoutedByItsAddress) {
    // A server without a rendezvous client to register with counts as none.
    start([](config::Config& c) { c.server = "rv.example:24316"; });
    EXPECT_EQ(first_status->text, no_server);
    EXPECT_FALSE(first_status->online);
    EXPECT_EQ(count_of<host_event::Info>(events_now()), 0u);  // the system chose the port: no fall-back
    EXPECT_TRUE(log_shows(std::string(listening) + " port=" + std::to_string(listener_port)));

    (void)admitted_viewer_at(listener_port);
    const auto started = wait_event<host_event::SessionStarted>();
    EXPECT_TRUE(started.route.starts_with("doğrudan IP (127.0.0.1:")) << started.route;
    EXPECT_TRUE(started.route.ends_with(")")) << started.route;
}

// Switching incoming connections off closes the listener with every
// connection on it, admitted or not, and frees the port; a session that came
// by another endpoint (as a reach's) goes on.
TEST_F(ServiceTest, TurningIncomingOffClosesTheListener) {
    start([](config::Config&) {}, patient_timings());
    auto elsewhere = admitted_viewer_at(side_door_port);
    const auto elsewhere_started = wait_event<host_event::SessionStarted>();
    auto admitted = admitted_viewer_at(listener_port);
    const auto started = wait_event<host_event::SessionStarted>();
    auto waiting = viewer_at(listener_port);  // connected, never opens its control stream

    change_settings([](config::Config& c) { c.accept_incoming = false; });
    const auto status = wait_event<host_event::Status>();
    EXPECT_EQ(status.text, incoming_off);
    EXPECT_FALSE(status.online);
    expect_settings_changed(closed(waiting));
    expect_settings_changed(closed(admitted));
    EXPECT_EQ(wait_event<host_event::SessionEnded>().session_id, started.session_id);
    EXPECT_TRUE(eventually([&] { return control().direct_port() == 0; }));
    EXPECT_FALSE(shared().direct_listening());
    EXPECT_TRUE(port_is_free(listener_port));

    ASSERT_TRUE(run(elsewhere->send(proto::viewer_msg::Goodbye{})).has_value());
    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.session_id, elsewhere_started.session_id);
    EXPECT_EQ(ended.reason, "bağlantı kapandı");
}

TEST_F(ServiceTest, ChangingThePortRebinds) {
    const std::uint16_t first = free_port();
    start([first](config::Config& c) { c.direct_port = first; }, patient_timings());
    EXPECT_EQ(listener_port, first);
    auto waiting = viewer_at(first);

    const std::uint16_t second = free_port();
    change_settings([second](config::Config& c) { c.direct_port = second; });
    expect_settings_changed(closed(waiting));
    ASSERT_TRUE(eventually([&] { return control().direct_port() == second; }));
    (void)admitted_viewer_at(second);
    EXPECT_TRUE(port_is_free(first));
}

// A change that keeps the listener's settings keeps the listener itself:
// no new bind, running sessions untouched, and the new pass accepts.
TEST_F(ServiceTest, UnrelatedChangeKeepsTheListener) {
    start();
    auto running = admitted_viewer_at(listener_port);
    const auto started = wait_event<host_event::SessionStarted>();

    change_settings([](config::Config& c) { c.display_name = "yeni ad"; });
    EXPECT_EQ(wait_event<host_event::Status>().text, no_server);  // the new pass
    EXPECT_EQ(control().direct_port(), listener_port);
    (void)admitted_viewer_at(listener_port);
    EXPECT_EQ(occurrences(log_text(), listening), 1u);

    ASSERT_TRUE(run(running->send(proto::viewer_msg::Goodbye{})).has_value());
    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.session_id, started.session_id);
    EXPECT_EQ(ended.reason, "bağlantı kapandı");
}

TEST_F(ServiceTest, BusyPortFallsBackToTheNextOne) {
    const HeldPorts held = hold_ports(1, 1);
    const auto launched = std::chrono::steady_clock::now();
    launch([&](config::Config& c) { c.direct_port = held.first; });
    const auto info = wait_event<host_event::Info>();
    EXPECT_EQ(info.text, "Seçilen port kullanımda; yedek port kullanılıyor. Adres Bu Cihaz ekranında yazıyor.");
    EXPECT_GE(std::chrono::steady_clock::now() - launched, fast_timings().listener.busy_window);
    const auto fallback = static_cast<std::uint16_t>(held.first + 1);
    ASSERT_TRUE(eventually([&] { return control().direct_port() == fallback; }));
    EXPECT_TRUE(log_shows(std::string(listening) + " port=" + std::to_string(fallback)));
    (void)admitted_viewer_at(fallback);
    EXPECT_EQ(count_of<host_event::Info>(events_now()), 0u);  // told once
}

// With the port and all its fall-backs held, the user is told and the host
// has no listener until a later pass finds the port free.
TEST_F(ServiceTest, EveryFallbackBusy) {
    HeldPorts held = hold_ports(5, 0);
    launch([&](config::Config& c) { c.direct_port = held.first; });
    EXPECT_EQ(wait_event<host_event::Info>().text,
              "Aynı ağdan doğrudan bağlantı açılamadı; başka bir uygulama açık olabilir.");
    EXPECT_EQ(control().direct_port(), 0u);
    EXPECT_TRUE(control().direct_port_settled()) << "given up: 0 now means it could not be opened";
    const std::string port = std::to_string(held.first);
    EXPECT_TRUE(log_shows("doğrudan bağlantı portu açılamadı: UDP " + port + " portu açılamadı: "));
    EXPECT_NE(log_text().find("port=" + port), std::string::npos);

    held.sockets.clear();
    change_settings([](config::Config& c) { c.display_name = "yeni ad"; });
    EXPECT_TRUE(eventually([&] { return control().direct_port() == held.first; }));
}

// In real time: a port held for a moment is retried and taken once free,
// well within the busy window, with no fall-back.
TEST_F(ServiceTest, PortFreedWithinTheBusyWindowIsTaken) {
    HeldPorts held = hold_ports(1, 0);
    HostTimings timings = fast_timings();
    timings.listener = ListenerTimings{};
    launch([&](config::Config& c) { c.direct_port = held.first; }, timings);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(control().direct_port(), 0u);
    EXPECT_FALSE(control().direct_port_settled()) << "still waiting for the port: 0 means not yet";
    held.sockets.clear();
    EXPECT_TRUE(eventually([&] { return control().direct_port() == held.first; }, 1500ms));
    EXPECT_TRUE(control().direct_port_settled());
    EXPECT_EQ(count_of<host_event::Info>(events_now()), 0u);
}

// What a stand-in registration saw: the server of each start, how many run,
// and the reaches started for its announced viewer.
struct RegistrationProbe {
    rt::mpsc::UnboundedSender<std::string> starts;
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> reaches = std::make_shared<std::atomic<int>>(0);
};

quic::Task<void> count_reach(std::shared_ptr<std::atomic<int>> reaches, std::shared_ptr<HostShared> shared) {
    if (shared) ++*reaches;
    co_return;
}

// Registers at once, announces one viewer and runs until aborted.
quic::Task<void> stand_in_registration(RegistrationProbe probe, config::Config settings,
                                       RegistrationNoticeSender notices) {
    ++*probe.running;
    struct Running {
        std::shared_ptr<std::atomic<int>> count;
        ~Running() { --*count; }
    } running{probe.running};
    (void)probe.starts.send(settings.server);
    (void)notices.send(registration_notice::Status{"kayıtlı: " + settings.server, true});
    (void)notices.send(registration_notice::ConnectRequest{
        [reaches = probe.reaches](std::shared_ptr<HostShared> s) { return count_reach(reaches, std::move(s)); }});
    co_await rt::sleep(1h);
}

// Each pass that may register starts the registration with its own settings
// and passes its notices on; the next pass aborts it.
TEST_F(ServiceTest, RegistrationFollowsThePasses) {
    auto [starts, started] = rt::mpsc::unbounded<std::string>();
    RegistrationProbe probe{.starts = std::move(starts)};
    launch_registration = [probe](config::Config settings, std::shared_ptr<const quic::ServerConfig>,
                                  RegistrationNoticeSender notices) {
        return stand_in_registration(probe, std::move(settings), std::move(notices));
    };
    start([](config::Config& c) { c.server = "rv.example"; });
    EXPECT_EQ(first_status->text, "kayıtlı: rv.example");
    EXPECT_TRUE(first_status->online);
    EXPECT_EQ(started.recv_for(1s).value(), "rv.example");
    EXPECT_TRUE(eventually([&] { return probe.reaches->load() == 1; }));

    struct Pass {
        std::string server;
        bool accept_incoming;
        std::string_view status;  // empty: the registration's own
    };
    for (const Pass& pass :
         {Pass{" \t", true, no_server}, Pass{"rv2.example", true, {}}, Pass{"rv2.example", false, incoming_off}}) {
        change_settings([&](config::Config& c) {
            c.server = pass.server;
            c.accept_incoming = pass.accept_incoming;
        });
        const auto status = wait_event<host_event::Status>();
        if (pass.status.empty()) {
            EXPECT_EQ(status.text, "kayıtlı: " + pass.server);
            EXPECT_EQ(started.recv_for(1s).value(), pass.server);
            EXPECT_EQ(probe.running->load(), 1);
        } else {
            EXPECT_EQ(status.text, pass.status);
            EXPECT_FALSE(status.online);
            EXPECT_TRUE(eventually([&] { return probe.running->load() == 0; })) << pass.server;
        }
    }
    EXPECT_FALSE(started.try_recv().has_value());
    EXPECT_EQ(probe.reaches->load(), 2);
}

// Accepts on an endpoint of the test's own, as a reach does on the endpoint it
// opens towards the announced viewer.
quic::Task<void> reach_accept_loop(quic::Endpoint endpoint, std::shared_ptr<std::atomic<bool>> served,
                                   std::shared_ptr<HostShared> shared) {
    const auto executor = co_await boost::asio::this_coro::executor;
    for (;;) {
        auto accepting = endpoint.accept();
        auto connection = co_await std::move(accepting);
        if (!connection) co_return;
        (void)rt::spawn(executor, host_reached_task(std::move(*connection), served, shared));
    }
}

// Attempts of one reach are sessions of their own until an admitted session
// of the reach has ended; later ones are dropped. Attempts that end before
// they are admitted (a candidate the viewer dropped, a wrong password) leave
// the reach open.
TEST_F(ServiceTest, ReachServesUntilASessionHasEnded) {
    start([](config::Config& c) { c.direct_listen = false; });
    auto bound = run(bind_direct_listener(shared().server_config(), 0));
    ASSERT_TRUE(bound.has_value()) << bound.error().full_text();
    auto served = std::make_shared<std::atomic<bool>>(false);
    auto accepting = rt::spawn(host_runtime->executor(), reach_accept_loop(bound->endpoint, served, wiring()));

    viewer_at(bound->port)->connection().close(0, "");
    auto refused = viewer_at(bound->port);
    ViewerScript wrong;
    wrong.password = "yanlis-sifre";
    EXPECT_FALSE(handshake(refused, wrong).accepted.has_value());
    (void)closed(refused);
    EXPECT_FALSE(served->load());

    auto first = admitted_viewer_at(bound->port);
    const auto first_started = wait_event<host_event::SessionStarted>();
    EXPECT_TRUE(first_started.route.starts_with("127.0.0.1:")) << first_started.route;
    (void)admitted_viewer_at(bound->port);  // while the first runs
    (void)wait_event<host_event::SessionStarted>();

    ASSERT_TRUE(run(first->send(proto::viewer_msg::Goodbye{})).has_value());
    EXPECT_EQ(wait_event<host_event::SessionEnded>().session_id, first_started.session_id);
    EXPECT_TRUE(eventually([&] { return served->load(); }));
    auto late = viewer_at(bound->port);
    EXPECT_EQ(closed(late).code, 0u);
    EXPECT_EQ(count_of<host_event::SessionStarted>(events_now()), 0u);
    bound->endpoint.close(0, "");
}

}  // namespace
}  // namespace norvale::host::testing
