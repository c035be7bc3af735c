// The server's relay on loopback: 1200-byte datagrams (QUIC's packet size)
// from one socket of a relayed session to the other, through the relay as
// norvale-server runs it (its table and its receive loop on a runtime of
// four threads), beside the same datagrams sent straight from socket to
// socket in the same run (the raw UDP loopback limit). The sender keeps at
// most 256 datagrams in flight, so the figures are what arrives, not what
// the kernel drops. Each pairing runs for a fixed time:
//     relay_bench --benchmark_enable_random_interleaving=true
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/net/punch.hpp"
#include "core/net/socket.hpp"
#include "rt/runtime.hpp"
#include "server/relay.hpp"

namespace {

using namespace norvale;
using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;

constexpr std::size_t datagram_size = 1200;
constexpr std::uint64_t in_flight = 256;
constexpr std::uint64_t session = 42;

udp::endpoint loopback(const net::UdpSocket& socket) {
    return {boost::asio::ip::make_address_v4("127.0.0.1"), *socket.local_port()};
}

void send_to(const net::UdpSocket& socket, std::span<const std::uint8_t> datagram, const udp::endpoint& to) {
    (void)::sendto(socket.native_handle(), datagram.data(), datagram.size(), 0, to.data(), to.size());
}

// Counts what reaches `socket` until told to stop.
void count_arrivals(const net::UdpSocket& socket, std::atomic<std::uint64_t>& received, std::atomic<bool>& stop) {
    std::vector<std::uint8_t> buffer(2048);
    while (!stop.load(std::memory_order_relaxed)) {
        if (::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            received.fetch_add(1, std::memory_order_relaxed);
        } else {
            std::this_thread::yield();
        }
    }
}

// Sends from `from` to `to` while the benchmark runs; what reaches
// `receiver` is counted.
void stream(benchmark::State& state, const net::UdpSocket& from, const udp::endpoint& to,
            const net::UdpSocket& receiver) {
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::thread counting(count_arrivals, std::cref(receiver), std::ref(received), std::ref(stop));
    const std::vector<std::uint8_t> datagram(datagram_size, 0x40);  // a QUIC short-header first byte
    std::uint64_t sent = 0;
    for (auto _ : state) {
        // A datagram lost on the way would hold the window shut: after a
        // while without progress it counts as gone.
        auto waited_since = std::chrono::steady_clock::now();
        std::uint64_t seen = received.load(std::memory_order_relaxed);
        while (sent - seen >= in_flight) {
            std::this_thread::yield();
            const std::uint64_t now_seen = received.load(std::memory_order_relaxed);
            if (now_seen != seen) {
                seen = now_seen;
                waited_since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - waited_since > 20ms) {
                sent = seen;
            }
        }
        send_to(from, datagram, to);
        ++sent;
    }
    std::this_thread::sleep_for(50ms);
    stop = true;
    counting.join();
    const auto arrived = static_cast<double>(received.load());
    state.counters["packets/s"] = benchmark::Counter(arrived, benchmark::Counter::kIsRate);
    state.counters["Mbit/s"] = benchmark::Counter(arrived * datagram_size * 8 / 1e6, benchmark::Counter::kIsRate);
}

void BM_RawUdpLoopback(benchmark::State& state) {
    const auto a = *net::bind_udp(0);
    const auto b = *net::bind_udp(0);
    stream(state, a, loopback(b), b);
}

void BM_RelayedSession(benchmark::State& state) {
    rt::Runtime runtime;
    server::Limits limits;
    server::RelayTable table(limits, {});
    const auto loopback_address = boost::asio::ip::make_address_v4("127.0.0.1");
    table.open(session, {loopback_address, loopback_address}, server::Clock::now());

    auto relay_socket = *net::bind_udp(0);
    const udp::endpoint relay = loopback(relay_socket);
    udp::socket relay_asio(runtime.executor());
    relay_asio.assign(udp::v4(), relay_socket.release());
    auto relaying = rt::spawn(runtime.executor(), server::run_relay(relay_asio, table));

    const auto host = *net::bind_udp(0);
    const auto viewer = *net::bind_udp(0);
    // Both sides register as clients do; their probes are answered.
    for (std::uint8_t side = 0; side < 2; ++side) {
        const auto& socket = side == 0 ? host : viewer;
        send_to(socket, net::relay_probe(session, side), relay);
        std::vector<std::uint8_t> reply(256);
        pollfd waiting{socket.native_handle(), POLLIN, 0};
        if (::poll(&waiting, 1, 1000) != 1 || ::recv(socket.native_handle(), reply.data(), reply.size(), 0) <= 0) {
            state.SkipWithError("the relay did not answer a probe");
            return;
        }
    }
    stream(state, viewer, relay, host);
    relaying.abort();
    runtime.shutdown();
}

BENCHMARK(BM_RawUdpLoopback)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RelayedSession)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
