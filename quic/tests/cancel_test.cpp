// Waits raced against a timer that fires often, as callers race them
// against their other events (rt::first_of): whichever wins, a wait that
// lost took nothing, so every connection, stream, byte and datagram still
// reaches a later wait. Also: an endpoint that stopped admitting still
// delivers the handshakes under way.
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "quic/tests/support.hpp"
#include "rt/time.hpp"

namespace norvale::quic::test {
namespace {

using namespace std::chrono_literals;

// The competing event: often enough that it wins many races, and that it
// often wins the step between a wait's completion and its resumption.
constexpr auto competing_event = 50us;

// `operation` raced against the competing event: its value, or nothing when
// the event came first.
template <class T>
asio::awaitable<std::optional<T>> raced(asio::awaitable<T> operation) {
    auto competing = rt::sleep(competing_event);
    auto event = co_await rt::first_of(std::move(operation), std::move(competing));
    if (event.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(event));
}

// Retries `make()` raced until it wins, at most `limit` long.
template <class Make>
auto until_it_wins(Make make, std::chrono::steady_clock::duration limit = 10s) -> decltype(raced(make())) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto attempt = make();
        auto won = co_await raced(std::move(attempt));
        if (won || std::chrono::steady_clock::now() > deadline) co_return won;
    }
}

class CancelledWaits : public ::testing::Test {
protected:
    Runtime rt;
};

TEST_F(CancelledWaits, RacedAcceptDeliversEveryFinishedHandshake) {
    constexpr int clients = 8;
    constexpr int connections_each = 25;
    AdmissionLimits roomy;
    roomy.max_connections_per_address = 1000;
    roomy.max_connections = 1000;
    roomy.max_accept_queue = 1000;
    Pair pair(rt, {}, "norvale-test/1", roomy);
    std::vector<Endpoint> client_endpoints;
    for (int i = 0; i < clients; ++i) client_endpoints.push_back(*Endpoint::create(loopback_socket(rt.context())));

    std::atomic<int> connected{0};
    std::atomic<bool> clients_done{false};
    auto accepting = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<std::vector<Connection>> {
            std::vector<Connection> accepted;
            std::optional<std::chrono::steady_clock::time_point> deadline;
            while (!deadline || std::chrono::steady_clock::now() < *deadline) {
                if (clients_done && !deadline) deadline = std::chrono::steady_clock::now() + 5s;
                if (clients_done && static_cast<int>(accepted.size()) >= connected) break;
                if (auto conn = co_await raced(pair.server->accept())) {
                    EXPECT_TRUE(*conn);
                    if (*conn) accepted.push_back(std::move(**conn));
                }
            }
            co_return accepted;
        },
        asio::use_future);
    std::vector<std::future<std::vector<Connection>>> opened;
    for (auto& endpoint : client_endpoints) {
        opened.push_back(asio::co_spawn(
            rt.context(),
            [&]() -> asio::awaitable<std::vector<Connection>> {
                std::vector<Connection> held;
                for (int i = 0; i < connections_each; ++i) {
                    auto conn = co_await endpoint.connect(pair.client_config(), pair.server->local_address(), "x");
                    EXPECT_TRUE(conn) << conn.error().full_text();
                    if (!conn) continue;
                    ++connected;
                    held.push_back(std::move(*conn));
                }
                co_return held;
            },
            asio::use_future));
    }
    std::vector<std::vector<Connection>> held;
    for (auto& f : opened) held.push_back(f.get());
    clients_done = true;
    EXPECT_EQ(connected, clients * connections_each);
    EXPECT_EQ(static_cast<int>(accepting.get().size()), connected.load());
}

TEST_F(CancelledWaits, RacedWritesAndReadsCarryTheStreamExactly) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    std::vector<std::uint8_t> data(4 << 20);
    randombytes_buf(data.data(), data.size());
    auto writing = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            auto out = co_await client.open_uni();
            for (std::size_t at = 0; at < data.size();) {
                const auto piece = std::span(data).subspan(at, std::min<std::size_t>(16 * 1024, data.size() - at));
                auto n = co_await until_it_wins([&] { return out->write(piece); });
                EXPECT_TRUE(n && *n);
                if (!n || !*n) co_return;
                at += **n;
            }
            EXPECT_TRUE(co_await out->finish());
        },
        asio::use_future);
    auto received = rt.run([&]() -> asio::awaitable<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> all;
        auto in = co_await server.accept_uni();
        std::vector<std::uint8_t> buffer(7000);
        for (;;) {
            auto n = co_await until_it_wins([&] { return in->read(buffer); });
            EXPECT_TRUE(n && *n);
            if (!n || !*n || **n == 0) co_return all;
            all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(**n));
        }
    }());
    writing.get();
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
}

TEST_F(CancelledWaits, RacedWholeMessageReadsLoseNoMessage) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr std::size_t messages = 400;
    constexpr std::size_t message_size = 1000;
    auto writing = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            auto out = co_await client.open_uni();
            for (std::size_t i = 0; i < messages; ++i) {
                const std::vector<std::uint8_t> message(message_size, static_cast<std::uint8_t>(i));
                EXPECT_TRUE(co_await out->write_all(message));
                if (i % 16 == 0) co_await sleep_for(1ms);
            }
            EXPECT_TRUE(co_await out->finish());
        },
        asio::use_future);
    rt.run([&]() -> asio::awaitable<void> {
        auto in = co_await server.accept_uni();
        for (std::size_t i = 0; i < messages; ++i) {
            std::vector<std::uint8_t> message(message_size);
            auto read = co_await until_it_wins([&] { return in->read_exact(message); });
            EXPECT_TRUE(read && *read);
            if (!read || !*read) co_return;
            const std::vector<std::uint8_t> sent(message_size, static_cast<std::uint8_t>(i));
            EXPECT_EQ(message, sent) << "message " << i;
            if (message[0] != static_cast<std::uint8_t>(i)) co_return;
        }
        auto rest = co_await until_it_wins([&] { return in->read_to_end(16); });
        EXPECT_TRUE(rest && *rest && (*rest)->empty());
    }());
    writing.get();
}

TEST_F(CancelledWaits, RacedStreamOpensAndAcceptsLoseNoStream) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr int streams = 60;
    auto opening = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < streams; ++i) {
                auto out = co_await until_it_wins([&] { return client.open_uni(); });
                EXPECT_TRUE(out && *out);
                if (!out || !*out) co_return;
                const std::vector<std::uint8_t> body{static_cast<std::uint8_t>(i)};
                EXPECT_TRUE(co_await (*out)->write_all(body));
                EXPECT_TRUE(co_await (*out)->finish());
            }
        },
        asio::use_future);
    const auto seen = rt.run([&]() -> asio::awaitable<std::set<int>> {
        std::set<int> seen;
        for (int i = 0; i < streams; ++i) {
            auto in = co_await until_it_wins([&] { return server.accept_uni(); });
            EXPECT_TRUE(in && *in);
            if (!in || !*in) break;
            auto body = co_await rt::timeout(5s, (*in)->read_to_end(16));
            EXPECT_TRUE(body && body->size() == 1) << "stream " << i;
            if (!body || body->size() != 1) break;
            seen.insert((*body)[0]);
        }
        co_return seen;
    }());
    opening.get();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(streams));
}

TEST_F(CancelledWaits, RacedDatagramReadsLoseNoDatagram) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr int datagrams = 300;
    auto sending = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < datagrams; ++i) {
                EXPECT_TRUE(client.send_datagram(std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(i))));
                co_await sleep_for(1ms);
            }
        },
        asio::use_future);
    const int received = rt.run([&]() -> asio::awaitable<int> {
        int received = 0;
        while (received < datagrams) {
            auto d = co_await until_it_wins([&] { return server.read_datagram(); }, 3s);
            if (!d) break;
            EXPECT_TRUE(*d);
            ++received;
        }
        co_return received;
    }());
    sending.get();
    EXPECT_EQ(received, datagrams);
}

// A client whose handshake is held up: the forwarder keeps the server's
// first answer until released.
TEST_F(CancelledWaits, AHandshakeUnderWayWhenAdmittingStopsIsStillAccepted) {
    Pair pair(rt);
    std::promise<void> answered;
    std::promise<void> release;
    auto released = release.get_future().share();
    bool first = true;
    Forwarder held(pair.server->local_address(), "127.0.0.2", [&](std::vector<std::uint8_t>&, bool to_server) {
        if (!to_server && std::exchange(first, false)) {
            answered.set_value();
            released.wait();
        }
        return true;
    });
    auto connecting =
        asio::co_spawn(rt.context(), pair.client->connect(pair.client_config(), held.address(), "x"), asio::use_future);
    answered.get_future().wait();
    pair.server->stop_admitting();
    // A client that comes later is not admitted.
    Endpoint late = *Endpoint::create(loopback_socket(rt.context()));
    auto refused = rt.run(rt::timeout(500ms, late.connect(pair.client_config(), pair.server->local_address(), "x")));
    EXPECT_FALSE(refused);
    release.set_value();

    auto accepted = rt.run(pair.server->accept());
    EXPECT_TRUE(accepted) << accepted.error().full_text();
    EXPECT_TRUE(connecting.get());
    // With nothing under way, accept ends.
    auto after = rt.run(pair.server->accept());
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "uç nokta yeni bağlantı almıyor");
}

}  // namespace
}  // namespace norvale::quic::test
