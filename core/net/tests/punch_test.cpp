#include "core/net/punch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/net/resolve.hpp"
#include "core/net/tests/quic_harness.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"

namespace norvale::net {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using norvale::testing::checked;

// Runs `task` to its end on a runtime of its own.
template <class T>
rt::FlatResult<T> run(rt::awaitable<T> task) {
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    return runtime.block_on(std::move(task));
}

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A plain UDP socket on 127.0.0.1 that never answers, and tells what reached it.
class Listener {
public:
    explicit Listener(const asio::any_io_executor& executor)
        : socket_(executor, {asio::ip::address_v4::loopback(), 0}) {
        socket_.non_blocking(true);
    }

    udp::endpoint address() const { return socket_.local_endpoint(); }
    udp::socket& socket() { return socket_; }

    // The datagrams that have arrived so far.
    std::vector<Bytes> drain() {
        std::vector<Bytes> out;
        for (;;) {
            Bytes datagram(2048);
            boost::system::error_code ec;
            const std::size_t size = socket_.receive(asio::buffer(datagram), 0, ec);
            if (ec) return out;
            datagram.resize(size);
            out.push_back(std::move(datagram));
        }
    }

private:
    udp::socket socket_;
};

// How many QUIC connections were opened towards `datagrams`: the distinct
// destination connection IDs of their long-header (handshake) packets.
std::size_t connection_attempts(const std::vector<Bytes>& datagrams) {
    std::set<Bytes> ids;
    for (const Bytes& d : datagrams) {
        if (d.size() < 6 || (d[0] & 0x80) == 0 || d.size() < 6u + d[5]) continue;
        ids.emplace(d.begin() + 6, d.begin() + 6 + d[5]);
    }
    return ids.size();
}

// ---- relay_register ---------------------------------------------------------

// What the stand-in relay sends after a probe.
enum class Answer {
    right,           // the reply with the public address
    silent,          // nothing
    from_stranger,   // the right reply, from another socket
    wrong_tag,       // header letters that are not ours
    not_an_address,  // right header, text that is no socket address
    header_only,     // 4 bytes: no text at all
    oversized,       // right header and address, padded past 128 bytes
};

const Bytes public_address = bytes("203.0.113.7:50412");
const Bytes reply_header = {0x00, 'N', 'V', 'R'};

// Plays the server's relay: answers the n-th probe (from 1) with
// `wrong` until `right_at` (0: never), then rightly; keeps every probe.
struct ScriptedRelay {
    explicit ScriptedRelay(const asio::any_io_executor& executor) : relay(executor), stranger(executor) {}

    rt::awaitable<void> serve(Answer wrong, int right_at) {
        for (;;) {
            Bytes probe(64);
            udp::endpoint from;
            const std::size_t size =
                co_await relay.socket().async_receive_from(asio::buffer(probe), from, asio::use_awaitable);
            probe.resize(size);
            probes.push_back(probe);
            const Answer answer = static_cast<int>(probes.size()) == right_at ? Answer::right : wrong;
            udp::socket& sender = answer == Answer::from_stranger ? stranger.socket() : relay.socket();
            Bytes reply = concat(reply_header, public_address);
            switch (answer) {
                case Answer::silent: continue;
                case Answer::right:
                case Answer::from_stranger: break;
                case Answer::wrong_tag: reply[2] = 'X'; break;
                case Answer::not_an_address: reply = concat(reply_header, bytes("203.0.113.7")); break;
                case Answer::header_only: reply = reply_header; break;
                case Answer::oversized: reply.resize(129, ' '); break;
            }
            sender.send_to(asio::buffer(reply), from);
        }
    }

    Listener relay;
    Listener stranger;
    std::vector<Bytes> probes;
};

struct Registration {
    Result<udp::endpoint> address;
    std::vector<Bytes> probes;
    UdpSocket socket;
};

// Registers a fresh socket as the viewer of session 0x0102030405060708 with
// a relay that answers `wrong` until the `right_at`-th probe.
Registration register_with(Answer wrong, int right_at) {
    return checked(run([](Answer wrong, int right_at) -> rt::awaitable<Registration> {
        const auto executor = co_await asio::this_coro::executor;
        ScriptedRelay relay(executor);
        auto socket = checked(bind_udp(0));
        auto registering = relay_register(relay.relay.address(), socket, 0x0102030405060708, 1);
        auto serving = relay.serve(wrong, right_at);
        auto outcome = co_await rt::first_of(std::move(registering), std::move(serving));
        co_return Registration{std::move(std::get<0>(outcome)), relay.probes, std::move(socket)};
    }(wrong, right_at)));
}

using RelayRegister = testing::HostDirTest;

TEST_F(RelayRegister, LearnsThePublicAddressAndLeavesTheSocketReadyForQuic) {
    auto registration = register_with(Answer::right, 1);
    ASSERT_TRUE(registration.address.has_value()) << registration.address.error().full_text();
    EXPECT_EQ(address_text(*registration.address), "203.0.113.7:50412");
    // Tag, kind "P", side 2 (the viewer), the session number big-endian.
    EXPECT_EQ(registration.probes, (std::vector<Bytes>{{0x00, 'N', 'V', 'P', 2, 1, 2, 3, 4, 5, 6, 7, 8}}));

    checked(run([](std::filesystem::path dir, UdpSocket socket) -> rt::awaitable<void> {
        auto host = checked(co_await testing::start_host(dir));
        auto endpoint = checked(co_await make_endpoint(std::move(socket)));
        auto connection = co_await testing::connect_to(endpoint, host.address);
        EXPECT_TRUE(connection.has_value()) << connection.error().full_text();
        endpoint.close(0, "");
        host.endpoint.close(0, "");
    }(dir, std::move(registration.socket))));
}

TEST_F(RelayRegister, EveryOtherDatagramUsesUpOneAttempt) {
    for (const Answer wrong : {Answer::silent, Answer::from_stranger, Answer::wrong_tag, Answer::not_an_address,
                               Answer::header_only, Answer::oversized}) {
        SCOPED_TRACE(static_cast<int>(wrong));
        const auto late = register_with(wrong, 3);
        ASSERT_TRUE(late.address.has_value()) << late.address.error().full_text();
        EXPECT_EQ(address_text(*late.address), "203.0.113.7:50412");
        EXPECT_EQ(late.probes.size(), 3u);
        // A relay that never answers rightly costs the whole 5 s when it
        // stays silent; the other answers show the count as well.
        if (wrong == Answer::silent) continue;
        const auto never = register_with(wrong, 0);
        EXPECT_EQ(never.probes.size(), 25u);
        ASSERT_FALSE(never.address.has_value());
        EXPECT_TRUE(never.address.error().full_text().starts_with("sunucu relay portuna ulaşılamıyor (127.0.0.1:"))
            << never.address.error().full_text();
    }
}

TEST_F(RelayRegister, AProbeThatCannotBeSentFailsAtOnce) {
    const auto outcome = run([]() -> rt::awaitable<Result<udp::endpoint>> {
        auto socket = checked(bind_udp(0));
        // An IPv4 socket cannot send to an IPv6 address.
        auto registering = relay_register({asio::ip::address_v6::loopback(), 9}, socket, 1, 0);
        co_return co_await std::move(registering);
    }());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().os_code().has_value()) << outcome.error().full_text();
}

// ---- send_punch_datagrams ---------------------------------------------------

TEST(SendPunchDatagrams, SendsFivePassesToEveryCandidateDespiteFailedSends) {
    checked(run([]() -> rt::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        Listener first(executor);
        Listener second(executor);
        auto socket = checked(bind_udp(0));
        const std::vector<udp::endpoint> candidates = {
            first.address(), {asio::ip::address_v6::loopback(), 9}, second.address()};
        auto spraying = send_punch_datagrams(socket, candidates);
        co_await std::move(spraying);
        const std::vector<Bytes> five(5, Bytes{0x00, 'N', 'V', 'H'});
        EXPECT_EQ(first.drain(), five);
        EXPECT_EQ(second.drain(), five);
    }()));
}

// ---- punch_race -------------------------------------------------------------

using PunchRace = testing::HostDirTest;

quic::ClientConfig session_config(std::optional<std::string_view> fingerprint = std::nullopt) {
    return checked(client_crypto_config(testing::session_alpn, fingerprint));
}

// A race on a fresh client endpoint that only the race, and the connection
// it gives, hold.
rt::awaitable<Result<ConnectedRoute>> race(std::vector<udp::endpoint> candidates, std::optional<udp::endpoint> relay,
                                           std::chrono::milliseconds head_start,
                                           quic::ClientConfig config = session_config()) {
    auto endpoint = checked(co_await testing::client_endpoint());
    PunchRequest request{.candidates = std::move(candidates),
                         .relay = relay,
                         .relay_head_start = head_start,
                         .endpoint = std::move(endpoint),
                         .config = std::move(config)};
    auto racing = punch_race(std::move(request));
    co_return co_await std::move(racing);
}

// The connection reaches the host that accepted it.
rt::awaitable<void> expect_it_carries(quic::Connection connection, quic::Endpoint host) {
    auto accepted = checked(co_await host.accept());
    auto stream = checked(co_await connection.open_uni());
    const Bytes text = bytes("merhaba");
    checked(co_await stream.write_all(text));
    checked(co_await stream.finish());
    auto received = checked(co_await accepted.accept_uni());
    EXPECT_EQ(checked(co_await received.read_to_end(64)), text);
}

TEST_F(PunchRace, RepeatedCandidatesAreTriedOnceAndTheLiveOneWins) {
    checked(run([](std::filesystem::path dir) -> rt::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto host = checked(co_await testing::start_host(dir));
        Listener dead(executor);
        auto racing = race({dead.address(), dead.address(), dead.address(), host.address}, std::nullopt, 0ms);
        auto route = checked(co_await std::move(racing));
        EXPECT_EQ(route.label, "doğrudan P2P (" + address_text(host.address) + ")");
        EXPECT_EQ(connection_attempts(dead.drain()), 1u);
        co_await expect_it_carries(route.connection, host.endpoint);
        host.endpoint.close(0, "");
    }(dir)));
}

TEST_F(PunchRace, ADirectPathWithinTheHeadStartLeavesTheRelayUntried) {
    checked(run([](std::filesystem::path dir) -> rt::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto host = checked(co_await testing::start_host(dir));
        Listener relay(executor);
        auto racing = race({host.address}, relay.address(), 1500ms);
        auto route = checked(co_await std::move(racing));
        EXPECT_EQ(route.label, "doğrudan P2P (" + address_text(host.address) + ")");
        EXPECT_TRUE(relay.drain().empty());
        host.endpoint.close(0, "");
    }(dir)));
}

TEST_F(PunchRace, WithoutCandidatesTheRelayConnectsAfterItsHeadStart) {
    checked(run([](std::filesystem::path dir) -> rt::awaitable<void> {
        auto host = checked(co_await testing::start_host(dir));
        const auto started = std::chrono::steady_clock::now();
        auto racing = race({}, host.address, 300ms);
        auto route = checked(co_await std::move(racing));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        EXPECT_EQ(route.label, "sunucu relay");
        co_await expect_it_carries(route.connection, host.endpoint);
        host.endpoint.close(0, "");
    }(dir)));
}

TEST_F(PunchRace, NothingToTryIsAnError) {
    const auto outcome = run(race({}, std::nullopt, 1500ms));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().full_text(), "bağlantı adayı yok");
}

// The one test that waits out a direct attempt's 6 s.
TEST_F(PunchRace, WhenEveryAttemptFailsTheLastFailureIsTheResult) {
    const auto outcome = run([](std::filesystem::path dir) -> rt::awaitable<Result<ConnectedRoute>> {
        const auto executor = co_await asio::this_coro::executor;
        auto host = checked(co_await testing::start_host(dir));
        Listener dead(executor);
        // The host fails the pin at once; the silent candidate runs out of
        // time last.
        auto racing = race({dead.address(), host.address}, std::nullopt, 0ms, session_config(std::string(64, '0')));
        auto outcome = co_await std::move(racing);
        host.endpoint.close(0, "");
        co_return outcome;
    }(dir));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().full_text(), "zaman aşımı");
}

}  // namespace
}  // namespace norvale::net
