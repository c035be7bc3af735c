// The server's relay on loopback: 1200-byte datagrams (QUIC's packet size)
// from one socket of each relayed session to the other, through the relay as
// norvale-server runs it (its table, and its loop on the network thread of a
// runtime of four workers), for one session and for 16 at once.
//
// The reference is raw UDP loopback between endpoints of the same kind: the
// same sender (one thread, one sendto per datagram) and the same receiver
// (one thread, one recv per datagram), each session's datagrams sent
// straight from socket to socket. It is what those endpoints reach with
// nothing in between, so the ratio says what the extra hop costs; the
// relay's own batching is the relay's, the endpoints stay as they are in
// both. Raw and relayed runs alternate in short slices, so that the load of
// the machine falls on both alike. The sender keeps at most 2048 datagrams
// in flight over all sessions (a QUIC sender on a fast path keeps more; the
// 8 MiB socket buffers hold that many), so the figures are what arrives,
// not what the kernel drops.
//     relay_bench
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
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
using Clock = std::chrono::steady_clock;

constexpr std::size_t datagram_size = 1200;
constexpr std::uint64_t in_flight = 2048;
constexpr double goal_ratio = 0.8;
constexpr int slices = 8;
constexpr auto slice = 250ms;
// Before each slice is measured, traffic runs this long, so that the
// datagrams in flight at its start and at its end are alike.
constexpr auto warm_up = 50ms;

udp::endpoint loopback(const net::UdpSocket& socket) {
    return {boost::asio::ip::make_address_v4("127.0.0.1"), *socket.local_port()};
}

void send_to(const net::UdpSocket& socket, std::span<const std::uint8_t> datagram, const udp::endpoint& to) {
    (void)::sendto(socket.native_handle(), datagram.data(), datagram.size(), 0, to.data(), to.size());
}

// One session's way: what `from` sends to `to` arrives at `receiver`.
struct Path {
    net::UdpSocket from;
    udp::endpoint to;
    net::UdpSocket receiver;
};

// Sends over every path for warm_up + slice and gives the datagrams that
// arrived in the slice per second.
double stream(std::span<const Path> paths) {
    const std::uint64_t window = in_flight / paths.size();
    auto received = std::make_unique<std::atomic<std::uint64_t>[]>(paths.size());
    std::atomic<bool> stop{false};
    std::thread receiving([&] {
        std::vector<std::uint8_t> buffer(2048);
        while (!stop.load(std::memory_order_relaxed)) {
            bool any = false;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                while (::recv(paths[i].receiver.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                    received[i].fetch_add(1, std::memory_order_relaxed);
                    any = true;
                }
            }
            if (!any) std::this_thread::yield();
        }
    });
    const auto arrived = [&] {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) total += received[i].load(std::memory_order_relaxed);
        return total;
    };

    const std::vector<std::uint8_t> datagram(datagram_size, 0x40);  // a QUIC short-header first byte
    std::vector<std::uint64_t> sent(paths.size(), 0);
    std::vector<std::uint64_t> seen(paths.size(), 0);
    std::vector<Clock::time_point> progress(paths.size(), Clock::now());
    const auto started = Clock::now();
    std::optional<std::uint64_t> at_start;
    Clock::time_point measured_from;
    for (;;) {
        const auto now = Clock::now();
        if (!at_start && now - started >= warm_up) {
            at_start = arrived();
            measured_from = now;
        }
        if (now - started >= warm_up + slice) break;
        bool any = false;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::uint64_t now_seen = received[i].load(std::memory_order_relaxed);
            if (now_seen != seen[i]) {
                seen[i] = now_seen;
                progress[i] = now;
            } else if (sent[i] - seen[i] >= window && now - progress[i] > 20ms) {
                sent[i] = seen[i];  // a datagram lost on the way would hold the window shut
            }
            if (sent[i] - seen[i] >= window) continue;
            for (int burst = 0; burst < 8 && sent[i] - seen[i] < window; ++burst, ++sent[i]) {
                send_to(paths[i].from, datagram, paths[i].to);
            }
            any = true;
        }
        if (!any) std::this_thread::yield();
    }
    const double count = static_cast<double>(arrived() - *at_start);
    const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
    stop = true;
    receiving.join();
    return count / seconds;
}

std::vector<Path> raw_paths(std::size_t sessions) {
    std::vector<Path> paths;
    for (std::size_t i = 0; i < sessions; ++i) {
        auto from = *net::bind_udp(0);
        auto receiver = *net::bind_udp(0);
        const auto to = loopback(receiver);
        paths.push_back({std::move(from), to, std::move(receiver)});
    }
    return paths;
}

// A relay serving `sessions` sessions, both sides registered as clients
// register, and each session's path from its viewer through the relay to
// its host.
struct RelayedSessions {
    rt::Runtime runtime;
    server::RelayTable table{server::Limits{}, {}};
    udp::socket socket{rt::network_executor(runtime.executor())};  // as norvale-server binds it
    std::optional<rt::JoinHandle<void>> relaying;
    std::vector<Path> paths;

    RelayedSessions(benchmark::State& state, std::size_t sessions) {
        auto bound = *net::bind_udp(0);
        const udp::endpoint relay = loopback(bound);
        socket.assign(udp::v4(), bound.release());
        relaying = rt::spawn(runtime.executor(), server::run_relay(socket, table));
        const auto loopback_address = boost::asio::ip::make_address_v4("127.0.0.1");
        for (std::uint64_t session = 1; session <= sessions; ++session) {
            table.open(session, {loopback_address, loopback_address}, server::Clock::now());
            auto host = *net::bind_udp(0);
            auto viewer = *net::bind_udp(0);
            for (std::uint8_t side = 0; side < 2; ++side) {
                const auto& party = side == 0 ? host : viewer;
                send_to(party, net::relay_probe(session, side), relay);
                std::vector<std::uint8_t> reply(256);
                pollfd waiting{party.native_handle(), POLLIN, 0};
                if (::poll(&waiting, 1, 1000) != 1 ||
                    ::recv(party.native_handle(), reply.data(), reply.size(), 0) <= 0) {
                    state.SkipWithError("the relay did not answer a probe");
                    return;
                }
            }
            paths.push_back({std::move(viewer), relay, std::move(host)});
        }
    }
    ~RelayedSessions() {
        relaying->abort();
        runtime.shutdown();
    }
};

void BM_Relay(benchmark::State& state) {
    const auto sessions = static_cast<std::size_t>(state.range(0));
    RelayedSessions relayed(state, sessions);
    if (relayed.paths.size() != sessions) return;
    const auto raw = raw_paths(sessions);
    double relayed_rate = 0;
    double raw_rate = 0;
    for (auto _ : state) {
        for (int i = 0; i < slices; ++i) {
            // Each goes first in half of the slices.
            if (i % 2 == 0) raw_rate += stream(raw);
            relayed_rate += stream(relayed.paths);
            if (i % 2 == 1) raw_rate += stream(raw);
        }
    }
    const auto mbit = [&](double rate) { return rate / slices * datagram_size * 8 / 1e6; };
    state.counters["relay_Mbit_s"] = mbit(relayed_rate);
    state.counters["raw_Mbit_s"] = mbit(raw_rate);
    state.counters["ratio"] = relayed_rate / raw_rate;
    state.counters["goal_ratio"] = goal_ratio;
}
BENCHMARK(BM_Relay)->ArgName("sessions")->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
