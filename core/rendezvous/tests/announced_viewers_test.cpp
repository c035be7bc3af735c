// The host's answer to announced viewers against the real host: each
// announced viewer's share of the handshakes, and how many preparations a
// flood of announcements from a scripted server may hold.
#include "core/rendezvous/reach_viewer.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/host/descriptors.hpp"
#include "core/host/service.hpp"
#include "core/rendezvous/registration.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "rt/task.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::rendezvous::testing {
namespace {

using norvale::testing::checked;
using norvale::testing::eventually;
using norvale::testing::HostAnswers;
using norvale::testing::ScriptedViewer;
using norvale::testing::ViewerScript;
using namespace std::chrono_literals;

std::string denied_or_admitted(const HostAnswers& answers) {
    if (answers.denied) return *answers.denied;
    if (answers.accepted) return "admitted";
    return "failed: " + (answers.failure ? answers.failure->full_text() : std::string("?"));
}

// A UDP relay on 127.0.0.1 in front of the host's `port` for one viewer,
// which holds back what the host sends until released: the viewer's
// handshake starts at once and ends only then.
class HeldRelay {
public:
    explicit HeldRelay(std::uint16_t port) : host_(address(port)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = address(0);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
        socklen_t length = sizeof any;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
        port_ = ntohs(any.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HeldRelay() {
        release();
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Whether the host answered the viewer's first packet within 10 s.
    bool wait_answered() { return answered_.get_future().wait_for(10s) == std::future_status::ready; }
    void release() {
        if (!std::exchange(released_flag_, true)) released_.set_value();
    }

private:
    static sockaddr_in address(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void run() {
        auto released = released_.get_future().share();
        bool first_answer = true;
        std::vector<std::uint8_t> datagram(2048);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const auto n =
                ::recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            const bool from_host = from.sin_port == host_.sin_port;
            if (from_host && std::exchange(first_answer, false)) {
                answered_.set_value();
                released.wait();
            }
            if (!from_host) viewer_ = from;
            const sockaddr_in& to = from_host ? viewer_ : host_;
            ::sendto(fd_, datagram.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in host_;
    sockaddr_in viewer_{};
    std::promise<void> answered_;
    std::promise<void> released_;
    bool released_flag_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::size_t open_descriptors() {
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    return open;
}

class AnnouncedViewers : public host::testing::HostTest {
protected:
    void TearDown() override {
        if (limit_) ::setrlimit(RLIMIT_NOFILE, &*limit_);
        // The server's endpoint closes on the runtime it runs on.
        if (server_) {
            run([](std::unique_ptr<ScriptedServer> server, std::optional<ServerPeer> host) -> rt::awaitable<void> {
                host.reset();
                server.reset();
                co_return;
            }(std::move(server_), std::move(host_peer_)));
        }
        HostTest::TearDown();
    }

    // The port of a fresh endpoint on which the host reaches the announced
    // viewer of `session`, as it does once a preparation succeeded.
    std::uint16_t reach_endpoint(std::uint64_t session, std::chrono::milliseconds window = 10s) {
        auto bound = checked(run(host::bind_direct_listener(shared().server_config(), 0)));
        ViewerReach reach{.viewer_name = "izleyici",
                          .viewer = {session},
                          .endpoint = std::move(bound.endpoint),
                          .window = window,
                          .place = nullptr};
        (void)rt::spawn(host_runtime->executor(), host_reach_viewer(std::move(reach), wiring()));
        return bound.port;
    }

    // A host with its side door, registered with a scripted server that
    // keeps the host's side of the registration in host_peer_.
    void register_host(RegistrationParts parts) {
        launch_registration = registration_task(std::move(parts));
        start();
        server_ = checked(run(ScriptedServer::start()));
        auto accepting = rt::spawn(host_runtime->executor(), [](ScriptedServer* server) -> rt::awaitable<ServerPeer> {
            auto host = checked(co_await server->accept());
            (void)checked(co_await host.read());
            const proto::ServerMsg registered = proto::server_msg::Registered{""};
            checked(co_await host.write(registered));
            co_return host;
        }(server_.get()));
        change_settings([&](config::Config& c) {
            c.server = server_->address();
            c.server_fingerprint = server_->fingerprint();
        });
        while (!wait_event<host::host_event::Status>().online) {
        }
        host_peer_.emplace(checked(run(accepting.join())));
    }

    // Announces the viewers of `sessions`, then gives the host's next
    // `answers` messages other than keep-alives (Candidates, IncomingFailed).
    std::vector<proto::ClientMsg> exchange(std::vector<std::uint64_t> sessions, std::size_t answers) {
        return checked(run([](ServerPeer& host, std::uint16_t relay_port, std::vector<std::uint64_t> sessions,
                              std::size_t wanted) -> rt::awaitable<std::vector<proto::ClientMsg>> {
            for (const std::uint64_t session : sessions) {
                const proto::ServerMsg announcement =
                    proto::server_msg::IncomingRequest{session, "izleyici", relay_port};
                checked(co_await host.write(announcement));
            }
            std::vector<proto::ClientMsg> read;
            while (read.size() < wanted) {
                auto message = checked(co_await host.read());
                if (!std::holds_alternative<proto::client_msg::KeepAlive>(message)) read.push_back(message);
            }
            co_return read;
        }(*host_peer_, server_->relay_port(), std::move(sessions), answers)));
    }
    // The host's first answer to each of `sessions`.
    std::vector<proto::ClientMsg> announce(std::vector<std::uint64_t> sessions) {
        const std::size_t answers = sessions.size();
        return exchange(std::move(sessions), answers);
    }

    static std::size_t refused_busy(const std::vector<proto::ClientMsg>& answers) {
        return static_cast<std::size_t>(std::ranges::count_if(answers, [](const proto::ClientMsg& answer) {
            const auto* failed = std::get_if<proto::client_msg::IncomingFailed>(&answer);
            return failed != nullptr && failed->error == host::busy_text;
        }));
    }

    ViewerScript with_password() {
        ViewerScript script;
        script.password = control().one_time_password();
        return script;
    }

    std::unique_ptr<ScriptedServer> server_;
    std::optional<ServerPeer> host_peer_;
    std::optional<rlimit> limit_;  // restored at the end when a test lowered it
};

// Every relayed viewer comes from the relay's one address; 127.0.0.1 plays
// it for two announced viewers here. The one that opens as many handshakes
// as the host takes holds only its share, and the other still gets in.
TEST_F(AnnouncedViewers, EachHoldsOnlyItsShareOfTheHandshakesWhateverTheirAddress) {
    host::HostTimings timings = host::testing::fast_timings();
    timings.auth.confirm_wait = 3s;
    const host::HandshakeLimits limits{.total = 3, .per_address = 2, .per_announced_viewer = 2};
    start([](config::Config&) {}, timings, limits);
    const std::uint16_t attacked = reach_endpoint(1);
    const std::uint16_t announced = reach_endpoint(2);

    std::vector<rt::JoinHandle<HostAnswers>> attack;
    for (std::size_t i = 0; i < limits.total; ++i) {
        attack.push_back(handshake_task(viewer_at(attacked), host::testing::silent_after_hello("tahmin")));
    }
    ASSERT_TRUE(eventually([&] { return ended_with("eşzamanlı el sıkışma sınırı") == 1; })) << log_text();
    EXPECT_EQ(denied_or_admitted(handshake(viewer_at(announced), with_password())), "admitted");

    std::vector<std::string> outcomes;
    for (auto& task : attack) outcomes.push_back(denied_or_admitted(*run(task.join())));
    EXPECT_EQ(std::ranges::count(outcomes, std::string(host::busy_text)), 1) << ::testing::PrintToString(outcomes);
}

// The window counts arrivals: a viewer whose first packet came in time is
// served even when its handshake ends after the window.
TEST_F(AnnouncedViewers, AViewerWhoseHandshakeEndsAfterTheWindowIsStillServed) {
    start();
    constexpr auto window = 300ms;
    HeldRelay relay(reach_endpoint(1, window));
    auto connecting = rt::spawn(host_runtime->executor(), ScriptedViewer::connect(home_dir, relay.port()));
    ASSERT_TRUE(relay.wait_answered());
    std::this_thread::sleep_for(window + 200ms);
    relay.release();
    auto connected = run(connecting.join());
    ASSERT_TRUE(connected.has_value()) << connected.error().full_text();
    auto viewer = std::make_shared<ScriptedViewer>(std::move(*connected));
    EXPECT_EQ(denied_or_admitted(handshake(viewer, with_password())), "admitted");
}

// A flood of announcements holds a socket for only so many preparations and
// has the rest refused at once; a viewer still gets in meanwhile, and the
// places come back when the preparations give up.
TEST_F(AnnouncedViewers, AFloodHoldsOnlySoManyPreparations) {
    register_host({.timings = {.peer_wait = 3s}});
    const std::size_t before = open_descriptors();
    std::vector<std::uint64_t> flood(40);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = 100 + i;
    const auto answers = announce(flood);

    const std::size_t prepared = static_cast<std::size_t>(std::ranges::count_if(
        answers, [](const auto& answer) { return std::holds_alternative<proto::client_msg::Candidates>(answer); }));
    EXPECT_EQ(prepared, default_max_preparations);
    EXPECT_EQ(refused_busy(answers), flood.size() - default_max_preparations);
    EXPECT_LE(open_descriptors(), before + default_max_preparations + 4);
    EXPECT_EQ(denied_or_admitted(handshake(viewer("127.0.0.3"), with_password())), "admitted");

    // Each waiting preparation gives up on its own, closing its socket, and
    // a new one is prepared.
    const auto given_up = exchange({}, default_max_preparations);
    EXPECT_TRUE(std::ranges::all_of(given_up, [](const proto::ClientMsg& answer) {
        const auto* failed = std::get_if<proto::client_msg::IncomingFailed>(&answer);
        return failed != nullptr && failed->error == "karşı taraf yanıt vermedi";
    }));
    EXPECT_TRUE(eventually([&] { return open_descriptors() <= before + 4; }));
    EXPECT_TRUE(std::holds_alternative<proto::client_msg::Candidates>(announce({200}).front()));
}

// With no more than the reserve of descriptors left, neither a preparation
// nor a handshake starts; both do once there is room again.
TEST_F(AnnouncedViewers, NothingStartsOnTheDescriptorReserve) {
    register_host({});
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit_ = limit;
    const rlimit lowered{open_descriptors() + host::descriptor_reserve, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(refused_busy(announce({1, 2})), 2u);
    EXPECT_EQ(denied_or_admitted(handshake(viewer(), with_password())), host::busy_text);

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_TRUE(std::holds_alternative<proto::client_msg::Candidates>(announce({3}).front()));
    EXPECT_EQ(denied_or_admitted(handshake(viewer(), with_password())), "admitted");
}

}  // namespace
}  // namespace norvale::rendezvous::testing
