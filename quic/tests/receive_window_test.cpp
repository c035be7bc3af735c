// The receive windows a server grants a peer it does not trust yet, and the
// larger ones it raises them to once it does.
#include "quic/tests/support.hpp"

namespace norvale::quic::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;

TransportSettings windows(std::uint64_t stream, std::uint64_t connection, std::size_t datagrams) {
    TransportSettings t;
    t.stream_receive_window = stream;
    t.connection_receive_window = connection;
    t.datagram_receive_buffer = datagrams;
    return t;
}

const TransportSettings small = windows(64 * kib, 256 * kib, 16 * kib);
const TransportSettings large = windows(1 * mib, 4 * mib, 1 * mib);

// Writes `size` bytes on `stream` and finishes it, in a task of its own.
std::future<bool> write_in_background(asio::io_context& context, SendStream& stream, std::size_t size) {
    return asio::co_spawn(
        context,
        [&stream, size]() -> asio::awaitable<bool> {
            const Bytes data(size, 0x7e);
            auto written = co_await stream.write_all(data);
            if (!written) co_return false;
            auto finished = co_await stream.finish();
            co_return finished.has_value();
        },
        asio::use_future);
}

class ReceiveWindows : public ::testing::Test {
protected:
    Runtime rt;
};

// A peer that writes on many streams while the server reads nothing gets
// the small windows only; once raised, every stream takes its whole write
// still unread: those open before, one the peer opens after and one the
// server opens after.
TEST_F(ReceiveWindows, UnreadDataStaysWithinTheSmallWindowsUntilTheyAreRaised) {
    Pair pair(rt, small);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    constexpr int early_streams = 6;
    constexpr std::size_t early_write = 512 * kib;
    std::vector<BiStream> early;
    early.reserve(early_streams);  // the writes hold on to its streams
    std::vector<std::future<bool>> writes;
    for (int i = 0; i < early_streams; ++i) {
        early.push_back(rt.run(client.open_bi()).value());
        writes.push_back(write_in_background(rt.context(), early.back().send, early_write));
    }
    ASSERT_TRUE(wait_until([&] { return server.stats().bytes_received >= small.connection_receive_window; }));
    rt.run(sleep_for(300ms));
    const auto held = server.stats().receive_buffer_bytes;
    EXPECT_GE(held, small.connection_receive_window / 2);
    EXPECT_LE(held, 2 * small.connection_receive_window);
    for (auto& write : writes) EXPECT_EQ(write.wait_for(0s), std::future_status::timeout);

    server.raise_receive_windows(large);
    for (auto& write : writes) EXPECT_TRUE(write.get());
    auto later = rt.run(client.open_bi()).value();
    EXPECT_TRUE(write_in_background(rt.context(), later.send, 768 * kib).get());
    auto from_server = rt.run(server.open_bi()).value();
    ASSERT_TRUE(rt.run(from_server.send.write_all(bytes("yaz"))));
    auto at_client = rt.run(client.accept_bi()).value();
    EXPECT_TRUE(write_in_background(rt.context(), at_client.send, 128 * kib).get());

    // What arrived on each stream, read only now.
    auto arrived = [&](RecvStream& in) { return rt.run(in.read_to_end(mib)).value_or(Bytes{}).size(); };
    for (int i = 0; i < early_streams; ++i) {
        auto in = rt.run(server.accept_bi()).value();
        EXPECT_EQ(in.recv.id(), early[static_cast<std::size_t>(i)].send.id());
        EXPECT_EQ(arrived(in.recv), early_write);
    }
    auto in = rt.run(server.accept_bi()).value();
    EXPECT_EQ(arrived(in.recv), 768 * kib);
    EXPECT_EQ(arrived(from_server.recv), 128 * kib);
    EXPECT_TRUE(wait_until([&] { return pair.server->stats().receive_buffer_bytes == 0; }));
}

TEST_F(ReceiveWindows, RaisingGrowsTheDatagramQueueAndNeverShrinksAWindow) {
    Pair pair(rt, small);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    // How many of `count` datagrams of 1000 bytes the server still holds
    // once they have all arrived. The short closing datagram comes last on
    // one path, so once the held bytes stop being a multiple of 1000 it is
    // queued and nothing sent before it is still on its way.
    auto queued_of = [&](int count) {
        for (int i = 0; i < count; ++i) EXPECT_TRUE(client.send_datagram(Bytes(1000, 0x11)));
        EXPECT_TRUE(client.send_datagram(bytes("son")));
        EXPECT_TRUE(wait_until([&] { return server.stats().receive_buffer_bytes % 1000 != 0; }));
        int queued = 0;
        while (rt.run(server.read_datagram()).value() != bytes("son")) ++queued;
        return queued;
    };
    EXPECT_LE(queued_of(100), 16);
    server.raise_receive_windows(large);
    // Smaller values than those in force change nothing.
    server.raise_receive_windows(small);
    EXPECT_EQ(queued_of(100), 100);

    auto stream = rt.run(client.open_bi()).value();
    EXPECT_TRUE(write_in_background(rt.context(), stream.send, 512 * kib).get());
}

}  // namespace
}  // namespace norvale::quic::test
