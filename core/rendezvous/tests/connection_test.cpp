// rendezvous_connect against a scripted server on 127.0.0.1 and against a
// socket that never answers.
#include "core/rendezvous/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/net/socket.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "proto/frame.hpp"
#include "tests/support/checked.hpp"

namespace norvale::rendezvous::testing {
namespace {

using norvale::testing::checked;
using namespace std::chrono_literals;

struct Outcome {
    bool connected = false;
    bool pinned = false;
    std::string error;
};

// Connects with the server's settings changed by `change`; the server takes
// the stream when the handshake succeeds.
template <class Change>
Outcome connect_with(Change change) {
    return checked(run([](Change change) -> rt::awaitable<Outcome> {
        auto server = checked(co_await ScriptedServer::start());
        config::Config settings = settings_for(*server);
        change(settings, *server);
        auto connecting = rendezvous_connect(settings);
        auto connection = co_await std::move(connecting);
        if (!connection) co_return Outcome{false, false, connection.error().full_text()};
        // The stream shows up at the server with the first frame.
        auto writing = proto::write_client_msg(connection->send, proto::client_msg::KeepAlive{});
        checked(co_await std::move(writing));
        auto peer = checked(co_await server->accept());
        auto message = checked(co_await peer.read());
        EXPECT_TRUE(std::holds_alternative<proto::client_msg::KeepAlive>(message));
        EXPECT_EQ(connection->server_addr.port(), std::stoi(server->address().substr(10)));
        co_return Outcome{true, connection->pinned, ""};
    }(change)));
}

TEST(RendezvousConnect, PinsTheCertificateOnlyWhenAFingerprintIsSet) {
    const auto pinned = connect_with([](config::Config&, const ScriptedServer&) {});
    EXPECT_TRUE(pinned.connected) << pinned.error;
    EXPECT_TRUE(pinned.pinned);

    const auto unpinned = connect_with([](config::Config& s, const ScriptedServer&) { s.server_fingerprint = "  "; });
    EXPECT_TRUE(unpinned.connected) << unpinned.error;
    EXPECT_FALSE(unpinned.pinned);

    const auto mismatch =
        connect_with([](config::Config& s, const ScriptedServer&) { s.server_fingerprint = std::string(64, 'a'); });
    EXPECT_EQ(mismatch.error, "sunucuya bağlanılamadı: sunucu sertifika parmak izi eşleşmiyor");
}

TEST(RendezvousConnect, AnAddressThatDoesNotResolveLosesItsCause) {
    // A literal IPv6 address resolves to no IPv4 address, without a lookup.
    const auto outcome = connect_with([](config::Config& s, const ScriptedServer&) { s.server = "2001:db8::a"; });
    EXPECT_EQ(outcome.error, "sunucu adresi çözümlenemedi");
}

TEST(RendezvousConnect, AServerThatNeverAnswersFailsAfterEightSeconds) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run([]() -> rt::awaitable<std::string> {
        auto silent = checked(net::bind_udp(0));  // takes the datagrams, answers none
        config::Config settings;
        settings.server = "127.0.0.1:" + std::to_string(checked(silent.local_port()));
        auto connecting = rendezvous_connect(settings);
        auto connection = co_await std::move(connecting);
        co_return connection ? std::string("connected") : connection.error().full_text();
    }());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(*outcome, "sunucuya bağlanırken zaman aşımı");
    EXPECT_GE(waited, 8s);
    EXPECT_LT(waited, 12s);
}

}  // namespace
}  // namespace norvale::rendezvous::testing
