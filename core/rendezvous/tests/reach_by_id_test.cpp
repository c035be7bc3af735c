// The viewer's road by ID against a scripted server: to the real host,
// directly and through the relay, and each way it can fail.
#include "core/rendezvous/reach_by_id.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/rendezvous/registration.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::rendezvous::testing {
namespace {

using norvale::testing::checked;
using namespace std::chrono_literals;

constexpr std::uint64_t session = 7;

config::Config viewer_settings(const ScriptedServer& server) {
    config::Config settings = settings_for(server);
    settings.display_name = "izleyici";
    return settings;
}

const config::ConnectTarget host_id{config::ConnectTarget::Kind::id, "123 456-789"};

// Reads one Candidates of `from` and hands it to `to` as PeerCandidates with
// the public address the relay saw for `side`; then holds `from` open until
// its client goes.
rt::awaitable<Result<void>> forward_candidates(ServerPeer& from, ServerPeer& to, const RelayLog& relay,
                                               std::uint8_t side) {
    auto reading = from.read();
    auto message = co_await std::move(reading);
    if (!message) co_return fail(std::move(message.error()));
    const auto* candidates = std::get_if<proto::client_msg::Candidates>(&*message);
    if (candidates == nullptr) co_return fail("no candidates");
    const proto::ServerMsg peer = peer_candidates(*candidates, relay, side);
    auto writing = to.write(peer);
    co_return co_await std::move(writing);
}

// What the introducing server saw of the viewer.
struct Introduction {
    proto::ClientMsg connect;
    quic::ConnectionClose viewer_close;
};

// Plays the server for one registered host and one viewer that asks for it.
rt::awaitable<Introduction> introduce(ScriptedServer* server) {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto host = checked(co_await server->accept());
    (void)checked(co_await host.read());
    const proto::ServerMsg registered = proto::server_msg::Registered{""};
    checked(co_await host.write(registered));

    auto viewer = checked(co_await server->accept());
    auto connect = checked(co_await viewer.read());
    const auto name = std::get<proto::client_msg::Connect>(connect).viewer_name;
    const proto::ServerMsg announce = proto::server_msg::IncomingRequest{session, name, server->relay_port()};
    checked(co_await host.write(announce));
    const proto::ServerMsg accepted = proto::server_msg::ConnectAccepted{session, server->relay_port()};
    checked(co_await viewer.write(accepted));
    auto to_viewer = forward_candidates(host, viewer, server->relay(), 1);
    auto to_host = forward_candidates(viewer, host, server->relay(), 2);
    auto both = rt::spawn(executor, std::move(to_viewer));
    checked(co_await std::move(to_host));
    checked(co_await both.join());
    auto closing = viewer.connection.closed();
    auto close = co_await std::move(closing);
    co_return Introduction{std::move(connect), std::move(close)};
}

viewer::EventSink sink_into(const viewer::EventSender& events) { return {events, nullptr}; }

std::vector<std::string> statuses(viewer::EventReceiver& events) {
    std::vector<std::string> out;
    while (auto event = events.try_recv()) {
        if (auto* status = std::get_if<viewer::viewer_event::Status>(&*event)) out.push_back(status->text);
    }
    return out;
}

class IdRoad : public host::testing::HostTest {
protected:
    void TearDown() override {
        // The server's endpoint closes on the runtime it runs on.
        if (server_) {
            run([](std::unique_ptr<ScriptedServer> server) -> rt::awaitable<void> {
                server.reset();
                co_return;
            }(std::move(server_)));
        }
        ::unsetenv("NORVALE_FORCE_RELAY");
        HostTest::TearDown();
    }

    // A host registered with the scripted server, which then introduces the
    // viewer that reaches it by ID; returns the route and what the server saw.
    std::pair<Result<viewer::Route>, Introduction> reach() {
        // A reach stays open for its window after an attempt that never
        // authenticated, as the tests' viewers are; keep that short.
        launch_registration = registration_task({.timings = {.reach_window = std::chrono::seconds(3)}});
        launch([](config::Config&) {});
        server_ = checked(run(ScriptedServer::start()));
        auto introducing = rt::spawn(host_runtime->executor(), introduce(server_.get()));
        change_settings([&](config::Config& c) {
            c.server = server_->address();
            c.server_fingerprint = server_->fingerprint();
        });
        // The viewer asks once the host is registered.
        while (!wait_event<host::host_event::Status>().online) {
        }
        auto [events, received] = rt::mpsc::unbounded<viewer::ViewerEvent>();
        auto route = run(reach_host_by_id(viewer_settings(*server_), host_id, sink_into(events)));
        EXPECT_EQ(statuses(received),
                  (std::vector<std::string>{"Sunucuya bağlanılıyor…", "Uzak cihaz ile yol aranıyor (NAT delme)…",
                                            "Bağlantı kuruluyor…"}));
        auto introduced = checked(run(introducing.join()));
        return {std::move(route), std::move(introduced)};
    }

    std::unique_ptr<ScriptedServer> server_;
};

TEST_F(IdRoad, ReachesTheRegisteredHostDirectly) {
    auto [route, introduction] = reach();
    ASSERT_TRUE(route.has_value()) << route.error().full_text();
    EXPECT_TRUE(route->label.starts_with("doğrudan P2P (")) << route->label;
    EXPECT_EQ(route->connection.alpn(), "quendal-session/1");
    const auto& connect = std::get<proto::client_msg::Connect>(introduction.connect);
    EXPECT_EQ(connect, (proto::client_msg::Connect{"123456789", std::nullopt, "izleyici", 6}));
    EXPECT_EQ(introduction.viewer_close.reason, "done");
    // A connection that ends before it authenticates does not use the reach
    // up; the reach ends with its window.
    route->connection.close(0, "");
    EXPECT_TRUE(log_shows("oturum uç noktası kapandı viewer_name=izleyici"));
}

TEST_F(IdRoad, ReachesItThroughTheRelayWhenForcedTo) {
    ::setenv("NORVALE_FORCE_RELAY", "", 1);
    auto [route, introduction] = reach();
    ASSERT_TRUE(route.has_value()) << route.error().full_text();
    EXPECT_EQ(route->label, "sunucu relay");
    EXPECT_GT(server_->relay().forwarded(), 0u);
    EXPECT_EQ(introduction.viewer_close.reason, "done");
}

// The server's side of a viewer that asks for a host and gets `answers`;
// then, when `answers` holds a ConnectAccepted, `after` once the viewer's
// candidates arrived.
struct Script {
    std::vector<proto::ServerMsg> answers;
    std::optional<proto::ServerMsg> after_candidates;
};

rt::awaitable<quic::ConnectionClose> play(ScriptedServer* server, Script script) {
    auto viewer = checked(co_await server->accept());
    (void)checked(co_await viewer.read());
    for (const auto& answer : script.answers) checked(co_await viewer.write(answer));
    if (script.after_candidates) {
        (void)checked(co_await viewer.read());
        checked(co_await viewer.write(*script.after_candidates));
    }
    auto closing = viewer.connection.closed();
    co_return co_await std::move(closing);
}

struct Failure {
    std::string error;
    std::string close_reason;
    std::optional<viewer::ConnectStage> stage;
};

Failure fail_with(Script script) {
    return checked(run([](Script script) -> rt::awaitable<Failure> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto server = checked(co_await ScriptedServer::start());
        for (auto& answer : script.answers) {
            if (auto* accepted = std::get_if<proto::server_msg::ConnectAccepted>(&answer)) {
                accepted->relay_port = server->relay_port();
            }
        }
        auto playing = rt::spawn(executor, play(server.get(), std::move(script)));
        auto [events, unread] = rt::mpsc::unbounded<viewer::ViewerEvent>();
        auto reaching = reach_host_by_id(viewer_settings(*server), host_id, sink_into(events), {.peer_wait = 300ms});
        auto route = co_await std::move(reaching);
        EXPECT_FALSE(route.has_value());
        auto close = checked(co_await playing.join());
        if (route) co_return Failure{"", close.reason, std::nullopt};
        co_return Failure{route.error().full_text(), close.reason, route.error().kind<viewer::ConnectStage>()};
    }(std::move(script))));
}

TEST(IdRoadFailure, EndsWithTheTextOfWhatWentWrongAndItsStage) {
    using viewer::ConnectStage;
    const proto::server_msg::ConnectAccepted accepted{session, 0};
    struct Case {
        Script script;
        std::string error;
        ConnectStage stage;
    };
    for (const auto& c : {
             // An ID the server does not know.
             Case{{{proto::server_msg::ConnectFailed{"Cihaz çevrim dışı"}}, {}},
                  "Cihaz çevrim dışı",
                  ConnectStage::rendezvous},
             Case{{{proto::server_msg::Registered{""}}, {}}, "beklenmeyen sunucu yanıtı", ConnectStage::rendezvous},
             Case{{{accepted}, {}}, "karşı taraf yanıt vermedi", ConnectStage::punch},
             // Refused while the path was being prepared: the server's text wins.
             Case{
                 {{accepted}, proto::server_msg::ConnectFailed{"host vazgeçti"}}, "host vazgeçti", ConnectStage::punch},
         }) {
        const Failure failure = fail_with(c.script);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.stage, c.stage) << c.error;
    }
}

TEST(IdRoadFailure, AServerThatCannotBeReachedStopsAtTheRendezvous) {
    // A literal IPv6 address resolves to no IPv4 address, without a lookup.
    config::Config settings;
    settings.server = "2001:db8::a";
    auto [events, unread] = rt::mpsc::unbounded<viewer::ViewerEvent>();
    const auto route = run(reach_host_by_id(settings, host_id, sink_into(events)));
    ASSERT_FALSE(route.has_value());
    EXPECT_EQ(route.error().kind<viewer::ConnectStage>(), viewer::ConnectStage::rendezvous);
}

TEST(IdRoadFailure, ClosesTheServerConnectionWithDoneWhenNoPathWorks) {
    // The host's only candidate takes nothing, and the relay has no host.
    const proto::server_msg::PeerCandidates nowhere{session, std::nullopt, {proto::SocketAddrV4{{127, 0, 0, 1}, 9}}};
    const auto failure = fail_with({{proto::server_msg::ConnectAccepted{session, 0}}, nowhere});
    EXPECT_TRUE(failure.error.starts_with("Uzak cihaza ulaşılamadı: ")) << failure.error;
    EXPECT_EQ(failure.stage, viewer::ConnectStage::punch);
    EXPECT_EQ(failure.close_reason, "done");
}

}  // namespace
}  // namespace norvale::rendezvous::testing
