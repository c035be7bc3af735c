// What a peer or anyone else on the network may send that no correct QUIC
// peer sends: datagrams too short or too malformed to be packets, aimed at a
// server endpoint and at a client endpoint that each hold a live connection.
#include <atomic>
#include <mutex>
#include <string>

#include <ngtcp2/ngtcp2.h>

#include "quic/tests/support.hpp"

namespace norvale::quic::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes padded(Bytes datagram, std::size_t size, std::uint8_t fill = 0) {
    datagram.resize(std::max(datagram.size(), size), fill);
    return datagram;
}

struct Hostile {
    const char* what;
    Bytes datagram;
};

// Datagrams for an endpoint whose live connection goes by `cid`.
std::vector<Hostile> hostile_datagrams(const Bytes& cid) {
    const auto cid_length = static_cast<std::uint8_t>(cid.size());
    const Bytes v1_long{0xc0, 0, 0, 0, 1};
    const Bytes junk(40, 0x5c);
    return {
        {"empty", {}},
        {"one byte of a short header", {0x40}},
        {"one byte of a long header", {0xc0}},
        {"a long header cut after its first ID length (6 bytes)", {0xc0, 0, 0, 0, 1, 0x12}},
        {"a destination ID length of 255 and three bytes", {0xc0, 0, 0, 0, 1, 0xff, 1, 2, 3}},
        {"a source ID length of 255", concat({v1_long, Bytes{cid_length}, cid, Bytes{0xff, 1, 2}})},
        {"ID lengths of 21, past the largest, in a full-sized datagram",
         padded(concat({v1_long, Bytes{21}, Bytes(21, 7), Bytes{21}, Bytes(21, 8)}), 1200)},
        {"an unknown version with absurd ID lengths", {0xc0, 0xba, 0xba, 0xba, 0xba, 0xff, 0xff}},
        {"a full-sized Initial of an unknown version",
         padded({0xc0, 0xba, 0xba, 0xba, 0xba, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0}, 1200)},
        {"a version negotiation for the live connection, cut inside a version",
         concat({Bytes{0x80, 0, 0, 0, 0, cid_length}, cid, Bytes{0, 0x0a, 0x0b}})},
        {"a Retry for the live connection without its tag",
         concat({Bytes{0xf0, 0, 0, 0, 1, cid_length}, cid, Bytes{8, 1, 2, 3, 4, 5, 6, 7, 8, 'x'}})},
        {"a Handshake packet for the live connection whose length runs past the datagram",
         concat({Bytes{0xe0, 0, 0, 0, 1, cid_length}, cid, Bytes{0, 0x7f, 0xff, 1, 2, 3, 4}})},
        {"a short header for the live connection and nothing else", concat({Bytes{0x40}, cid})},
        {"a short header for the live connection, too short for its protection sample",
         concat({Bytes{0x40}, cid, Bytes{1, 2, 3, 4, 5}})},
        {"a short header for the live connection with junk", concat({Bytes{0x40}, cid, junk})},
        {"a short header for the live connection larger than any packet",
         padded(concat({Bytes{0x40}, cid}), 3000, 0x41)},
        {"1200 bytes of 0xff", Bytes(1200, 0xff)},
        {"a full-sized Initial whose length runs past the datagram",
         padded(concat({v1_long, Bytes{8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x7f, 0xff}}), 1200)},
        {"a full-sized Initial with a token and an empty destination ID",
         padded(concat({v1_long, Bytes{0, 0, 1, 0x2a, 0x44, 0x80}}), 1200)},
        {"a full-sized Initial with a token and a 7-byte destination ID",
         padded(concat({v1_long, Bytes{7, 1, 2, 3, 4, 5, 6, 7, 0, 1, 0x2a, 0x44, 0x80}}), 1200)},
    };
}

// The connection IDs each side of a connection goes by, as the server's
// long-header packets to the client show them.
class IdRecorder {
public:
    Forwarder::Filter filter() {
        return [this](Bytes& datagram, bool to_server) {
            ngtcp2_version_cid vc{};
            if (!to_server && !datagram.empty() && (datagram[0] & 0x80) &&
                ngtcp2_pkt_decode_version_cid(&vc, datagram.data(), datagram.size(), 0) == 0) {
                std::lock_guard lock(mutex_);
                client_cid_.assign(vc.dcid, vc.dcid + vc.dcidlen);
                server_cid_.assign(vc.scid, vc.scid + vc.scidlen);
            }
            return true;
        };
    }
    Bytes client_cid() const {
        std::lock_guard lock(mutex_);
        return client_cid_;
    }
    Bytes server_cid() const {
        std::lock_guard lock(mutex_);
        return server_cid_;
    }

private:
    mutable std::mutex mutex_;
    Bytes client_cid_;
    Bytes server_cid_;
};

class HostileInput : public ::testing::Test {
protected:
    Runtime rt;
};

TEST_F(HostileInput, MalformedDatagramsLeaveBothEndpointsWorking) {
    Pair pair(rt);
    IdRecorder ids;
    Forwarder relay(pair.server->local_address(), "127.0.0.1", ids.filter());
    auto accepted = asio::co_spawn(rt.context(), pair.server->accept(), asio::use_future);
    auto client = rt.run(pair.client->connect(pair.client_config(), relay.address(), "norvale-test"));
    ASSERT_TRUE(client) << client.error().full_text();
    auto server = accepted.get();
    ASSERT_TRUE(server) << server.error().full_text();
    ASSERT_FALSE(ids.client_cid().empty());
    ASSERT_FALSE(ids.server_cid().empty());

    udp::socket attacker = loopback_socket(rt.context(), "127.0.0.3");
    for (const auto& [to, cid] : {std::pair{pair.server->local_address(), ids.server_cid()},
                                  std::pair{pair.client->local_address(), ids.client_cid()}}) {
        for (const auto& hostile : hostile_datagrams(cid)) {
            attacker.send_to(asio::buffer(hostile.datagram), to);
        }
    }
    // The exchange runs after every hostile datagram was taken in: loopback
    // keeps the order of what one socket sends to another.
    rt.run(exchange(*client, *server));
    // A connection an Initial opened before ngtcp2 dropped its packet is
    // forgotten in a later turn of the endpoint than the one that ended it.
    EXPECT_TRUE(wait_until([&] { return pair.server->stats().connections == 1; }))
        << "a hostile datagram opened a connection";
    EXPECT_EQ(pair.client->stats().connections, 1u);

    auto [fresh_client, fresh_server] = pair.connect(rt.context(), pair.client_config());
    rt.run(exchange(fresh_client, fresh_server));
    rt.run(exchange(*client, *server));
}

// Empty datagrams count against the receive buffer like small ones, so a
// peer cannot queue them without end while the application reads none.
TEST_F(HostileInput, EmptyDatagramsCannotGrowTheReceiveQueueWithoutEnd) {
    TransportSettings small_buffer;
    small_buffer.datagram_receive_buffer = 64 * 1024;
    Pair pair(rt, small_buffer);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr int sent = 5000;
    for (int i = 0; i < sent; ++i) ASSERT_TRUE(client.send_datagram({}));
    ASSERT_TRUE(client.send_datagram(bytes("son")));
    int queued = 0;
    for (;;) {
        auto datagram = rt.run(server.read_datagram());
        ASSERT_TRUE(datagram);
        if (!datagram->empty()) {
            EXPECT_EQ(*datagram, bytes("son"));
            break;
        }
        ++queued;
    }
    EXPECT_LT(queued, sent / 2);
}

// A peer stream that ends before the application accepts it keeps its place
// among the streams the peer may have open, so streams that are opened and
// abandoned at once cannot pile up in an application that accepts none.
TEST_F(HostileInput, PeerStreamsThatEndUnacceptedKeepThePeerAtItsLimit) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    std::atomic<std::uint64_t> opened{0};
    auto opener = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<void> {
            for (;;) {
                auto stream = co_await client.open_bi();
                if (!stream) co_return;
                // The first byte makes the server open the stream; the reset
                // and the stop end it both ways.
                auto written = co_await stream->send.write_all(bytes("x"));
                auto reset = co_await stream->send.reset(7);
                auto stopped = co_await stream->recv.stop(7);
                if (!written || !reset || !stopped) co_return;
                ++opened;
            }
        },
        asio::use_future);
    const std::uint64_t limit = TransportSettings{}.max_concurrent_bidi_streams;
    ASSERT_TRUE(wait_until([&] { return opened >= limit; }));
    rt.run(sleep_for(300ms));
    EXPECT_EQ(opened, limit);

    auto first = rt.run(server.accept_bi());
    ASSERT_TRUE(first);
    EXPECT_TRUE(wait_until([&] { return opened == limit + 1; }));
    client.close(0, {});
    opener.get();
}

// ngtcp2 never closes a stream the peer opened to send only; the peer still
// gets its place back once the application has read such a stream to its
// end, or the peer reset it.
TEST_F(HostileInput, PeerOpensUnidirectionalStreamsOneAfterAnotherWithoutEnd) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    const auto rounds = 3 * TransportSettings{}.max_concurrent_uni_streams;
    rt.run([&]() -> asio::awaitable<void> {
        for (std::uint64_t i = 0; i < rounds; ++i) {
            auto out = co_await client.open_uni();
            EXPECT_TRUE(out);
            if (!out) co_return;
            // A byte first: a stream reset before its first byte never
            // reaches accept.
            EXPECT_TRUE(co_await out->write_all(bytes("x")));
            const bool resets = i % 2 == 1;
            if (resets) {
                EXPECT_TRUE(co_await out->reset(3));
            } else {
                EXPECT_TRUE(co_await out->finish());
            }
            auto in = co_await server.accept_uni();
            EXPECT_TRUE(in);
            if (!in) co_return;
            auto got = co_await in->read_to_end(16);
            EXPECT_EQ(got.has_value(), !resets);
        }
    }());
}

// Streams that each hold a few bytes take little memory, not a buffer
// chunk apiece.
TEST_F(HostileInput, ManyStreamsOfAFewBytesEachTakeLittleMemory) {
    Pair pair(rt);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    const std::uint64_t streams = TransportSettings{}.max_concurrent_bidi_streams;
    constexpr std::size_t each = 100;
    std::vector<SendStream> kept;
    rt.run([&]() -> asio::awaitable<void> {
        for (std::uint64_t i = 0; i < streams; ++i) {
            auto opened = co_await client.open_bi();
            EXPECT_TRUE(opened);
            if (!opened) co_return;
            EXPECT_TRUE(co_await opened->send.write_all(Bytes(each, 0x61)));
            kept.push_back(std::move(opened->send));
        }
    }());
    const std::size_t written = streams * each;
    ASSERT_TRUE(wait_until([&] {
        return server.stats().receive_buffer_bytes >= written && pair.server->stats().receive_buffer_bytes >= written;
    }));
    EXPECT_LE(server.stats().receive_buffer_bytes, 2 * written);
    EXPECT_LE(pair.server->stats().receive_buffer_bytes, 2 * written);
}

}  // namespace
}  // namespace norvale::quic::test
