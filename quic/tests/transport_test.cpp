// The transport over real UDP on 127.0.0.1: handshakes and TLS checks,
// streams, datagrams, closing and time-outs.
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include "quic/tests/support.hpp"
#include "tests/support/checked.hpp"

namespace norvale::quic::test {
namespace {

using namespace std::chrono_literals;

// The lossy relay runs the full size too; see the report for its duration.
constexpr std::size_t lossy_transfer_bytes = 200u << 20;
using norvale::testing::checked;
using ::testing::HasSubstr;

TEST(TransportSettings, DefaultsAreTheProgramsTransportValues) {
    TransportSettings t;
    EXPECT_EQ(t.idle_timeout, 20000ms);
    EXPECT_EQ(t.keep_alive_interval, 3000ms);
    EXPECT_EQ(t.initial_rtt, 50ms);
    EXPECT_EQ(t.stream_receive_window, 0x1000000u);
    EXPECT_EQ(t.connection_receive_window, 0x2000000u);
    EXPECT_EQ(t.connection_send_window, 0x2000000u);
    EXPECT_EQ(t.max_concurrent_bidi_streams, 100u);
    EXPECT_EQ(t.max_concurrent_uni_streams, 16u);
    EXPECT_EQ(t.datagram_receive_buffer, 1250000u);
    EXPECT_EQ(t.datagram_send_buffer, 0x100000u);
    EXPECT_TRUE(t.mtu_discovery);
    EXPECT_EQ(t.max_udp_payload_size, 1452u);
    EXPECT_EQ(t.active_connection_id_limit, 8u);
    EXPECT_FALSE(t.release_tls_after_handshake);
    EXPECT_FALSE(t.page_backed_memory);
}

class Transport : public ::testing::Test {
protected:
    Runtime rt;
};

TEST_F(Transport, HandshakeCarriesAlpnCertificateAndAStreamBothWays) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    EXPECT_EQ(client.alpn(), "norvale-test/1");
    EXPECT_EQ(server.alpn(), "norvale-test/1");
    EXPECT_EQ(client.peer_certificate(), pair.certificate.certificate_der);
    EXPECT_TRUE(server.peer_certificate().empty());
    EXPECT_EQ(client.remote_address(), pair.server->local_address());

    rt.run([&]() -> asio::awaitable<void> {
        auto opened = checked(co_await client.open_bi());
        auto message = bytes("merhaba");
        EXPECT_TRUE(co_await opened.send.write_all(message));
        EXPECT_TRUE(co_await opened.send.finish());
        auto accepted = checked(co_await server.accept_bi());
        auto got = co_await accepted.recv.read_to_end(1024);
        EXPECT_EQ(got.value(), message);
        EXPECT_TRUE(co_await accepted.send.write_all(bytes("selam")));
        EXPECT_TRUE(co_await accepted.send.finish());
        std::vector<std::uint8_t> answer(5);
        EXPECT_TRUE(co_await opened.recv.read_exact(answer));
        EXPECT_EQ(answer, bytes("selam"));
        std::vector<std::uint8_t> more(1);
        auto early = co_await opened.recv.read_exact(more);
        EXPECT_EQ(early.error().text(), "akış erken bitti");
    }());
}

TEST_F(Transport, AlpnMismatchFailsTheHandshake) {
    Pair pair(rt);
    auto config = pair.client_config();
    config.alpn = "other/1";
    auto result = rt.run(pair.client->connect(config, pair.server->local_address(), "norvale-test"));
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().full_text(), HasSubstr("TLS"));
}

TEST_F(Transport, PinnedFingerprintDecidesTheHandshake) {
    Pair pair(rt);
    struct Case {
        std::vector<std::uint8_t> pin;
        bool accepted;
    };
    auto wrong = pair.certificate.sha256;
    wrong[0] ^= 1;
    auto short_pin = std::vector<std::uint8_t>(pair.certificate.sha256.begin(), pair.certificate.sha256.end() - 1);
    for (const auto& c : {Case{pair.certificate.sha256, true}, Case{wrong, false}, Case{short_pin, false}}) {
        auto config = pair.client_config();
        config.certificate_check.pinned_sha256 = c.pin;
        config.certificate_check.mismatch_text = "parmak izi tutmuyor";
        auto result = rt.run(pair.client->connect(config, pair.server->local_address(), "norvale-test"));
        EXPECT_EQ(result.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(result.error().full_text(), "parmak izi tutmuyor");
        }
    }
}

TEST_F(Transport, ExporterAgreesOnBothEndsAndDiffersAcrossConnections) {
    Pair pair(rt);
    auto [c1, s1] = pair.connect(rt.context(), pair.client_config());
    auto [c2, s2] = pair.connect(rt.context(), pair.client_config());
    auto exported = [&](Connection& c) { return checked(rt.run(c.export_keying_material("norvale test label", 32))); };
    auto a = exported(c1);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a, exported(s1));
    EXPECT_EQ(exported(c2), exported(s2));
    EXPECT_NE(a, exported(c2));
}

TEST_F(Transport, AServerThatReleasesItsTlsSessionKeepsServingButExportsNothing) {
    TransportSettings released;
    released.release_tls_after_handshake = true;
    Pair pair(rt, released);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    EXPECT_EQ(server.alpn(), "norvale-test/1");
    for (int i = 0; i < 3; ++i) rt.run(exchange(client, server));
    EXPECT_TRUE(rt.run(client.export_keying_material("norvale test label", 32)));
    EXPECT_FALSE(rt.run(server.export_keying_material("norvale test label", 32)));
}

TEST_F(Transport, NoKeyLogIsWrittenEvenWhenAsked) {
    auto path = std::filesystem::temp_directory_path() / ("norvale-keylog-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    ::setenv("SSLKEYLOGFILE", path.c_str(), 1);
    {
        Pair pair(rt);
        auto [client, server] = pair.connect(rt.context(), pair.client_config());
    }
    ::unsetenv("SSLKEYLOGFILE");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Sends `total` bytes of deterministic data on one stream and compares the
// SHA-256 of what was sent and what arrived.
using Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

// Sends `total` pseudo-random bytes on a new stream, their hash in `sent`.
asio::awaitable<void> send_hashed(Connection& sender, std::size_t total, Digest& sent) {
    auto stream = checked(co_await sender.open_uni());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint8_t> chunk(1 << 20);
    std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
    for (std::size_t done = 0; done < total; done += chunk.size()) {
        std::memcpy(seed.data(), &done, sizeof done);
        randombytes_buf_deterministic(chunk.data(), chunk.size(), seed.data());
        auto n = std::min(chunk.size(), total - done);
        crypto_hash_sha256_update(&state, chunk.data(), n);
        auto written = co_await stream.write_all({chunk.data(), n});
        EXPECT_TRUE(written) << written.error().full_text();
        if (!written) co_return;
    }
    crypto_hash_sha256_final(&state, sent.data());
    EXPECT_TRUE(co_await stream.finish());
    auto received = co_await stream.wait_received();
    EXPECT_TRUE(received) << received.error().full_text();
}

// Reads the peer's stream to its end, expecting `total` bytes, their hash in `got`.
asio::awaitable<void> receive_hashed(Connection& receiver, std::size_t total, Digest& got) {
    auto stream = checked(co_await receiver.accept_uni());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint8_t> buffer(256 * 1024);
    std::size_t received = 0;
    for (;;) {
        auto n = co_await stream.read(buffer);
        EXPECT_TRUE(n) << n.error().full_text();
        if (!n || *n == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), *n);
        received += *n;
    }
    EXPECT_EQ(received, total);
    crypto_hash_sha256_final(&state, got.data());
}

void transfer_and_compare(Runtime& rt, Connection& sender, Connection& receiver, std::size_t total) {
    Digest sent{}, got{};
    auto send = asio::co_spawn(rt.context(), send_hashed(sender, total, sent), asio::use_future);
    rt.run(receive_hashed(receiver, total, got), std::chrono::seconds(240));
    send.get();
    EXPECT_EQ(sent, got);
}

TEST_F(Transport, LargeStreamArrivesIntact) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    transfer_and_compare(rt, client, server, 200u << 20);
    auto stats = client.stats();
    EXPECT_GT(stats.bytes_sent, 200u << 20);
    EXPECT_GT(stats.congestion_window, 0u);
    EXPECT_GT(stats.rtt.count(), 0);
}

// The pair's client connected to its server through `relay`.
std::pair<Connection, Connection> connect_through(Runtime& rt, Pair& pair, const Forwarder& relay) {
    auto accepted = asio::co_spawn(rt.context(), pair.server->accept(), asio::use_future);
    auto c = rt.run(pair.client->connect(pair.client_config(), relay.address(), "norvale-test"));
    auto s = accepted.get();
    if (!c || !s) {
        ADD_FAILURE() << (c ? s.error().full_text() : c.error().full_text());
        std::abort();
    }
    return {std::move(*c), std::move(*s)};
}

TEST_F(Transport, LargeStreamArrivesIntactThroughALossyReorderingRelay) {
    Pair pair(rt);
    Forwarder relay(pair.server->local_address(), 5, 10);
    auto [client, server] = connect_through(rt, pair, relay);
    transfer_and_compare(rt, server, client, lossy_transfer_bytes);
    EXPECT_GT(relay.dropped(), 0u);
    EXPECT_GT(server.stats().lost_packets, 0u);
}

// Path MTU discovery raises the packet size where the path carries larger
// datagrams, and a path that drops them keeps working at the 1200-byte
// minimum.
TEST_F(Transport, PathMtuGrowsWhereThePathAllowsIt) {
    constexpr std::size_t minimum = 1200;
    for (std::size_t path_limit : {std::size_t{65535}, minimum}) {
        SCOPED_TRACE(path_limit);
        const bool grows = path_limit > minimum;
        Pair pair(rt);
        // Only the forwarder's thread touches these until it is gone.
        std::size_t longest = 0;
        std::uint64_t too_long = 0;
        {
            Forwarder relay(pair.server->local_address(), "127.0.0.1", [&](std::vector<std::uint8_t>& datagram, bool) {
                if (datagram.size() > path_limit) {
                    ++too_long;
                    return false;
                }
                longest = std::max(longest, datagram.size());
                return true;
            });
            auto [client, server] = connect_through(rt, pair, relay);
            transfer_and_compare(rt, client, server, 32u << 20);
            EXPECT_EQ(client.stats().path_mtu > minimum, grows);
            EXPECT_LE(client.stats().path_mtu, 1452u);
        }
        EXPECT_EQ(longest > minimum, grows);
        // The probes above the limit were the datagrams lost.
        EXPECT_EQ(too_long > 0, !grows);
    }
}

TEST_F(Transport, UnidirectionalStreamsAreAcceptedInIdOrder) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run([&]() -> asio::awaitable<void> {
        std::vector<SendStream> streams;
        for (int i = 0; i < 3; ++i) {
            auto opened = co_await client.open_uni();
            streams.push_back(std::move(*opened));
        }
        // The last opened stream speaks first.
        for (int i = 2; i >= 0; --i) {
            std::uint8_t tag = static_cast<std::uint8_t>(i);
            EXPECT_TRUE(co_await streams[static_cast<std::size_t>(i)].write_all({&tag, 1}));
            EXPECT_TRUE(co_await streams[static_cast<std::size_t>(i)].finish());
            co_await sleep_for(20ms);
        }
        for (int i = 0; i < 3; ++i) {
            auto s = co_await server.accept_uni();
            EXPECT_EQ(s->id(), streams[static_cast<std::size_t>(i)].id());
            auto data = co_await s->read_to_end(8);
            EXPECT_EQ(data.value(), std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
        }
    }());
}

TEST_F(Transport, HigherPriorityOvertakesAndEqualPrioritiesShare) {
    // The receiver's small connection window holds back what the sender may
    // send until the readers start, while each stream's window takes a
    // stream whole: both are queued before the race begins, however late any
    // coroutine runs on a busy machine.
    TransportSettings small_window;
    small_window.connection_receive_window = 256 * 1024;
    Pair pair(rt, small_window);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr std::size_t size = 8u << 20;
    // The result is how much of the other stream had arrived when each one
    // was complete.
    auto race = [&](int first_priority, int second_priority, std::size_t lead) {
        return rt.run([&]() -> asio::awaitable<std::array<std::size_t, 2>> {
            auto ex = co_await asio::this_coro::executor;
            std::array<SendStream, 2> out;
            std::array<RecvStream, 2> in;
            std::array<int, 2> priorities{first_priority, second_priority};
            for (std::size_t i = 0; i < 2; ++i) {
                auto opened = co_await client.open_uni();
                out[i] = std::move(*opened);
                EXPECT_TRUE(co_await out[i].set_priority(priorities[i]));
                std::uint8_t hello = 0;
                EXPECT_TRUE(co_await out[i].write_all({&hello, 1}));
                auto accepted = co_await server.accept_uni();
                in[i] = std::move(*accepted);
            }
            // The first stream gets a lead of `lead` bytes, then the second
            // is written whole before the rest of the first: only what was
            // written before it can leave ahead of the second.
            std::vector<std::uint8_t> data(size, 7);
            const std::span<const std::uint8_t> all(data);
            EXPECT_TRUE(co_await out[0].write_all(all.first(lead)));
            EXPECT_TRUE(co_await out[1].write_all(all));
            EXPECT_TRUE(co_await out[0].write_all(all.subspan(lead)));
            std::array<std::atomic<std::size_t>, 2> got{};
            std::array<std::atomic<std::size_t>, 2> other_when_done{};
            std::array<std::future<void>, 2> readers;
            for (std::size_t i = 0; i < 2; ++i) {
                auto reader = [&, i]() -> asio::awaitable<void> {
                    std::vector<std::uint8_t> buffer(64 * 1024);
                    while (got[i] < size + 1) {
                        auto n = co_await in[i].read(buffer);
                        if (!n || *n == 0) break;
                        got[i] += *n;
                    }
                    other_when_done[i] = got[1 - i].load();
                };
                readers[i] = asio::co_spawn(ex, reader, asio::use_future);
            }
            for (auto& reader : readers) {
                while (reader.wait_for(0s) != std::future_status::ready) co_await sleep_for(5ms);
            }
            co_return std::array<std::size_t, 2>{other_when_done[0].load(), other_when_done[1].load()};
        }());
    };
    // The second stream, written after a part of the first, overtakes the
    // rest of it.
    EXPECT_LT(race(-1, 10, size / 8)[1], size / 2);
    // Equal priorities take turns: when the first is done, so is most of the
    // second.
    EXPECT_GT(race(0, 0, size)[0], size / 2);
}

TEST_F(Transport, SixtyFourConnectionsOnOneServerEndpoint) {
    Pair pair(rt);
    std::vector<Endpoint> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(*Endpoint::create(loopback_socket(rt.context())));
    auto server_side = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < 64; ++i) {
                auto conn = checked(co_await pair.server->accept());
                auto ex = co_await asio::this_coro::executor;
                asio::co_spawn(
                    ex,
                    [conn = std::move(conn)]() mutable -> asio::awaitable<void> {
                        auto s = co_await conn.accept_bi();
                        if (!s) co_return;
                        auto data = co_await s->recv.read_to_end(1 << 20);
                        if (!data) co_return;
                        co_await s->send.write_all(*data);
                        co_await s->send.finish();
                        co_await s->send.wait_received();
                    },
                    asio::detached);
            }
        },
        asio::use_future);
    std::vector<std::future<bool>> results;
    for (auto& endpoint : clients) {
        results.push_back(asio::co_spawn(
            rt.context(),
            [&]() -> asio::awaitable<bool> {
                auto config = pair.client_config();
                auto to = pair.server->local_address();
                auto conn = co_await endpoint.connect(config, to, "x");
                if (!conn) co_return false;
                auto s = co_await conn->open_bi();
                std::vector<std::uint8_t> data(64 * 1024);
                randombytes_buf(data.data(), data.size());
                co_await s->send.write_all(data);
                co_await s->send.finish();
                auto echoed = co_await s->recv.read_to_end(1 << 20);
                co_return echoed&&* echoed == data;
            },
            asio::use_future));
    }
    for (auto& r : results) EXPECT_TRUE(r.get());
    server_side.get();
}

TEST_F(Transport, DatagramsRoundTripUpToTheAnnouncedSize) {
    // Path MTU discovery would raise the announced size while the test runs.
    TransportSettings fixed_path;
    fixed_path.mtu_discovery = false;
    Pair pair(rt, fixed_path);
    auto [client, server] = pair.connect(rt.context(), pair.client_config(fixed_path));
    auto limit = client.max_datagram_size();
    ASSERT_TRUE(limit);
    EXPECT_GT(*limit, 1000u);
    std::vector<std::uint8_t> largest(*limit, 0x5a);
    EXPECT_EQ(client.send_datagram(std::vector<std::uint8_t>(*limit + 1)).error().text(), "datagram çok büyük");
    ASSERT_TRUE(client.send_datagram(largest));
    auto got = rt.run(server.read_datagram());
    EXPECT_EQ(got.value(), largest);
    ASSERT_TRUE(server.send_datagram(bytes("geri")));
    EXPECT_EQ(rt.run(client.read_datagram()).value(), bytes("geri"));
}

TEST_F(Transport, DatagramReceiveQueueKeepsTheNewest) {
    TransportSettings small;
    small.datagram_receive_buffer = 3000;
    Pair pair(rt, small);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    for (std::uint8_t i = 0; i < 10; ++i) ASSERT_TRUE(client.send_datagram(std::vector<std::uint8_t>(1000, i)));
    rt.run(sleep_for(200ms));
    for (std::uint8_t i = 7; i < 10; ++i) EXPECT_EQ(rt.run(server.read_datagram()).value()[0], i);
}

TEST_F(Transport, CancelledReadKeepsWhatArrived) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run([&]() -> asio::awaitable<void> {
        auto out = co_await client.open_uni();
        EXPECT_TRUE(co_await out->write_all(bytes("12345")));
        auto in = co_await server.accept_uni();
        asio::cancellation_signal signal;
        std::atomic<int> outcome{0};
        std::vector<std::uint8_t> buffer(10);
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(
            ex,
            [&]() -> asio::awaitable<void> {
                try {
                    co_await in->read_exact(buffer);
                    outcome = 2;
                } catch (const boost::system::system_error& e) {
                    outcome = e.code() == asio::error::operation_aborted ? 1 : 3;
                }
            },
            asio::bind_cancellation_slot(signal.slot(), asio::detached));
        co_await sleep_for(50ms);
        signal.emit(asio::cancellation_type::terminal);
        co_await sleep_for(50ms);
        EXPECT_EQ(outcome, 1);
        EXPECT_TRUE(co_await out->write_all(bytes("67890")));
        std::vector<std::uint8_t> all(10);
        EXPECT_TRUE(co_await in->read_exact(all));
        EXPECT_EQ(all, bytes("1234567890"));
    }());
}

// What a write_all cancelled after `delay` came to: its result, or nullopt
// when the cancellation ended it with operation_aborted.
asio::awaitable<std::optional<WriteResult>> write_all_cancelled_after(SendStream& out,
                                                                      std::span<const std::uint8_t> data,
                                                                      std::chrono::milliseconds delay) {
    const auto executor = co_await asio::this_coro::executor;
    const auto strand = asio::make_strand(executor);
    asio::cancellation_signal signal;
    asio::steady_timer timer(strand, delay);
    timer.async_wait([&signal](boost::system::error_code ec) {
        if (!ec) signal.emit(asio::cancellation_type::terminal);
    });
    auto write = out.write_all(data);
    try {
        auto result = co_await asio::co_spawn(strand, std::move(write),
                                              asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable));
        co_return result;
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    co_return std::nullopt;
}

TEST_F(Transport, CancelledWriteAllReturnsAtOnceAndSaysHowMuchWasTaken) {
    TransportSettings narrow;
    narrow.stream_receive_window = 64 * 1024;
    Pair pair(rt, narrow);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run([&]() -> asio::awaitable<void> {
        auto out = co_await client.open_uni();
        std::vector<std::uint8_t> data(1 << 20);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);

        // The peer reads nothing, so the write stalls once the window is full.
        const auto torn = co_await write_all_cancelled_after(*out, data, 200ms);
        EXPECT_TRUE(torn.has_value() && !torn->has_value());
        if (!torn || torn->has_value()) co_return;
        const std::size_t taken = torn->error().taken;
        EXPECT_EQ(torn->error().text(), "iptal edildi");
        EXPECT_GT(taken, 0u);
        EXPECT_LT(taken, data.size());

        // Still no room: cancelled before it takes a byte, it takes nothing.
        EXPECT_FALSE(co_await write_all_cancelled_after(*out, data, 100ms));
        EXPECT_TRUE(co_await out->finish());

        auto in = co_await server.accept_uni();
        const auto arrived = co_await in->read_to_end(data.size());
        EXPECT_TRUE(arrived);
        if (!arrived) co_return;
        EXPECT_EQ(*arrived, std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken)));
    }());
}

TEST_F(Transport, CloseCodeAndReasonReachThePeer) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    client.close(42, "güle güle");
    auto info = rt.run(server.closed());
    EXPECT_EQ(info.kind, ConnectionClose::Kind::application);
    EXPECT_EQ(info.code, 42u);
    EXPECT_EQ(info.reason, "güle güle");
    EXPECT_EQ(info.error.full_text(), "karşı taraf bağlantıyı kapattı (kod 42): güle güle");
    auto read = rt.run(server.accept_uni());
    EXPECT_EQ(read.error().full_text(), info.error.full_text());
    EXPECT_EQ(rt.run(client.closed()).kind, ConnectionClose::Kind::local);
}

TEST_F(Transport, ClosingTheEndpointClosesItsConnectionsWithTheReason) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    pair.server->close(7, "kapanıyor");
    auto info = rt.run(client.closed());
    EXPECT_EQ(info.code, 7u);
    EXPECT_EQ(info.reason, "kapanıyor");
    EXPECT_EQ(rt.run(server.closed()).kind, ConnectionClose::Kind::endpoint_closed);
    EXPECT_FALSE(rt.run(pair.server->accept()));
}

TEST_F(Transport, StreamResetAndStopCarryTheirCodes) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run([&]() -> asio::awaitable<void> {
        auto reset_out = co_await client.open_uni();
        EXPECT_TRUE(co_await reset_out->write_all(bytes("x")));
        auto reset_in = co_await server.accept_uni();
        std::vector<std::uint8_t> one(1);
        EXPECT_TRUE(co_await reset_in->read_exact(one));
        EXPECT_TRUE(co_await reset_out->reset(5));
        std::vector<std::uint8_t> buffer(16);
        auto failed = co_await reset_in->read(buffer);
        EXPECT_EQ(failed.error().text(), "akış karşı tarafça sıfırlandı (kod 5)");

        auto stop_out = co_await client.open_uni();
        EXPECT_TRUE(co_await stop_out->write_all(bytes("y")));
        auto stop_in = co_await server.accept_uni();
        EXPECT_TRUE(co_await stop_in->stop(9));
        std::vector<std::uint8_t> chunk(64 * 1024);
        Result<void> written;
        for (int i = 0; i < 2000 && written; ++i) written = co_await stop_out->write_all(chunk);
        EXPECT_FALSE(written);
        if (written) co_return;
        EXPECT_THAT(written.error().text(), HasSubstr("akış karşı tarafça durduruldu"));
        co_await sleep_for(100ms);
        auto again = co_await stop_out->write_all(chunk);
        EXPECT_FALSE(again);
        if (!again) {
            EXPECT_EQ(again.error().text(), "akış karşı tarafça durduruldu (kod 9)");
        }
    }());
}

TEST_F(Transport, AStreamDroppedAfterItsLastBytesLetsItsSenderFinishAndStopsAnyMore) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run([&]() -> asio::awaitable<void> {
        std::vector<std::uint8_t> one(1);
        // The reader takes the whole message and goes before the end arrives.
        auto whole = co_await client.open_uni();
        EXPECT_TRUE(co_await whole->write_all(bytes("x")));
        {
            auto in = co_await server.accept_uni();
            EXPECT_TRUE(co_await in->read_exact(one));
        }
        co_await sleep_for(100ms);  // a stop sent at the drop has arrived by now
        EXPECT_TRUE(co_await whole->finish());
        EXPECT_TRUE(co_await whole->wait_received());

        // Bytes that come after such a drop are stopped.
        auto longer = co_await client.open_uni();
        EXPECT_TRUE(co_await longer->write_all(bytes("y")));
        {
            auto in = co_await server.accept_uni();
            EXPECT_TRUE(co_await in->read_exact(one));
        }
        std::vector<std::uint8_t> chunk(64 * 1024);
        Result<void> written;
        for (int i = 0; i < 2000 && written; ++i) written = co_await longer->write_all(chunk);
        EXPECT_FALSE(written);
        if (!written) {
            EXPECT_THAT(written.error().text(), HasSubstr("akış karşı tarafça durduruldu"));
        }
    }());
}

TEST_F(Transport, IdleConnectionTimesOutAndKeepAliveHoldsItOpen) {
    TransportSettings quiet;
    quiet.idle_timeout = 300ms;
    quiet.keep_alive_interval = 0ms;
    {
        Pair pair(rt, quiet);
        auto [client, server] = pair.connect(rt.context(), pair.client_config(quiet));
        EXPECT_EQ(rt.run(client.closed()).kind, ConnectionClose::Kind::idle_timeout);
        EXPECT_EQ(rt.run(server.closed()).kind, ConnectionClose::Kind::idle_timeout);
    }
    TransportSettings alive = quiet;
    alive.keep_alive_interval = 100ms;
    Pair pair(rt, alive);
    auto [client, server] = pair.connect(rt.context(), pair.client_config(alive));
    rt.run(sleep_for(1000ms));
    ASSERT_TRUE(client.send_datagram(bytes("hâlâ burada")));
    EXPECT_EQ(rt.run(server.read_datagram()).value(), bytes("hâlâ burada"));
}

TEST_F(Transport, DatagramsThatAreNotQuicAreIgnored) {
    Pair pair(rt);
    udp::socket junk(rt.context(), udp::v4());
    auto spray = [&](udp::endpoint to) {
        std::vector<std::vector<std::uint8_t>> kinds = {
            {0x00, 'N', 'V', 'H'},                                               // punch
            {0x00, 'N', 'V', 'R', '1', '2', '7', '.', '0', '.', '0', '.', '1'},  // relay reply
            std::vector<std::uint8_t>(1200, 0xc3),                               // long-header garbage
            std::vector<std::uint8_t>(60, 0x41),                                 // short-header garbage
        };
        for (auto& d : kinds) junk.send_to(asio::buffer(d), to);
    };
    spray(pair.server->local_address());
    spray(pair.client->local_address());
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    spray(pair.server->local_address());
    spray(pair.client->local_address());
    ASSERT_TRUE(client.send_datagram(bytes("sağlam")));
    EXPECT_EQ(rt.run(server.read_datagram()).value(), bytes("sağlam"));
}

TEST_F(Transport, ConnectionRunsThroughAUdpForwarder) {
    Pair pair(rt);
    Forwarder relay(pair.server->local_address());
    auto accepted = asio::co_spawn(rt.context(), pair.server->accept(), asio::use_future);
    auto client = rt.run(pair.client->connect(pair.client_config(), relay.address(), "norvale-test"));
    ASSERT_TRUE(client);
    auto server = accepted.get();
    ASSERT_TRUE(server);
    EXPECT_EQ(client->remote_address(), relay.address());
    EXPECT_NE(server->remote_address(), pair.client->local_address());
    ASSERT_TRUE(client->send_datagram(bytes("relay")));
    EXPECT_EQ(rt.run(server->read_datagram()).value(), bytes("relay"));
}

}  // namespace
}  // namespace norvale::quic::test
