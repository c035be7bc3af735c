// Registrations one norvale-server process holds: 10,000 hosts register over
// QUIC on loopback (16 handshakes at a time, the server's cap per address),
// send their KeepAlive every 20 s for 45 s, and are then looked up with
// OnlineQuery. Printed: how many the server still holds beside the goal of
// 10,000, and the growth of the server's resident memory per registration
// (its VmRSS before the first and after the last). The server is the built
// executable in a child process, so the figure is its memory alone.
//     registrations_bench

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"
#include "server/server.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace norvale;
using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;
namespace cm = proto::client_msg;

constexpr std::size_t goal = 10000;
constexpr std::size_t concurrent_handshakes = 16;
constexpr std::size_t connections_per_endpoint = 1000;
constexpr auto hold_time = 45s;
constexpr auto keepalive_interval = 20s;

struct Host {
    quic::Connection connection;
    quic::BiStream stream;
};

// The resident memory of process `pid` in KiB.
std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
}

std::string device_id(std::size_t i) { return std::to_string(100000000 + i); }

rt::awaitable<Result<Host>> register_host(quic::Endpoint endpoint, quic::ClientConfig config, udp::endpoint server,
                                          std::string id) {
    auto connecting = endpoint.connect(config, server, "quendal-server");
    auto connection = co_await std::move(connecting);
    if (!connection) co_return std::unexpected(connection.error());
    auto stream = co_await connection->open_bi();
    if (!stream) co_return std::unexpected(stream.error());
    const proto::ClientMsg request = cm::Register{id, "secret-" + id, std::nullopt, "bench", "Windows", 6};
    if (auto sent = co_await proto::write_client_msg(stream->send, request); !sent) co_return std::unexpected(sent.error());
    auto answer = co_await proto::read_server_msg(stream->recv);
    if (!answer) co_return std::unexpected(answer.error());
    if (!std::holds_alternative<proto::server_msg::Registered>(*answer)) co_return fail("not registered");
    co_return Host{std::move(*connection), std::move(*stream)};
}

rt::awaitable<std::size_t> online_count(quic::Endpoint endpoint, quic::ClientConfig config, udp::endpoint server) {
    std::size_t online = 0;
    for (std::size_t first = 0; first < goal; first += 1000) {
        cm::OnlineQuery query;
        for (std::size_t i = first; i < first + 1000; ++i) query.cihazlar.push_back(device_id(i));
        auto connecting = endpoint.connect(config, server, "quendal-server");
        auto connection = co_await std::move(connecting);
        if (!connection) continue;
        auto stream = co_await connection->open_bi();
        if (!stream) continue;
        const proto::ClientMsg request = std::move(query);
        if (!co_await proto::write_client_msg(stream->send, request)) continue;
        auto answer = co_await proto::read_server_msg(stream->recv);
        if (answer && std::holds_alternative<proto::server_msg::OnlineList>(*answer)) {
            online += std::get<proto::server_msg::OnlineList>(*answer).cevrimici.size();
        }
        connection->close(0, "bye");
    }
    co_return online;
}

rt::awaitable<std::vector<Host>> register_all(std::vector<quic::Endpoint> endpoints, quic::ClientConfig config,
                                              udp::endpoint server) {
    std::vector<Host> hosts;
    const auto executor = co_await boost::asio::this_coro::executor;
    for (std::size_t first = 0; first < goal; first += concurrent_handshakes) {
        std::vector<rt::JoinHandle<Result<Host>>> batch;
        for (std::size_t i = first; i < std::min(goal, first + concurrent_handshakes); ++i) {
            batch.push_back(rt::spawn(executor, register_host(endpoints[i / connections_per_endpoint], config,
                                                              server, device_id(i))));
        }
        for (auto& handle : batch) {
            auto host = co_await handle.join();
            if (host) hosts.push_back(std::move(*host));
        }
    }
    co_return hosts;
}

rt::awaitable<void> keep_alive(std::vector<Host>& hosts) {
    const proto::ClientMsg keep_alive = cm::KeepAlive{};
    const auto until = std::chrono::steady_clock::now() + hold_time;
    while (std::chrono::steady_clock::now() < until) {
        for (auto& host : hosts) (void)co_await proto::write_client_msg(host.stream.send, keep_alive);
        co_await rt::sleep(std::min<std::chrono::steady_clock::duration>(keepalive_interval,
                                                                          until - std::chrono::steady_clock::now()));
    }
}

void BM_RegistrationsHeld(benchmark::State& state) {
    const testing::TempDir folder("norvale-server-bench");
    const std::filesystem::path& dir = folder.path();
    // Warnings only: the child's output is read only at its start and end,
    // and a line per registration would fill the pipe and stall the server.
    std::ofstream(dir / "server.json") << R"({"registrations_per_address": 20000, "online_ids_per_second": 20000, "log": "warn"})";
    testing::ChildProgram server(NORVALE_SERVER_PROGRAM,
                                 {"--config", (dir / "server.json").string(), "--port", "0", "--data-dir", dir.string()});
    if (!server.wait_for_output("fingerprint=", 10s)) return state.SkipWithError("the server did not start");
    if (!server.wait_for_output("\n", 1s)) return state.SkipWithError("the server's first line is cut");
    std::smatch found;
    const std::string out = server.out();
    std::regex_search(out, found, std::regex("port=(\\d+) relay_port=\\d+ fingerprint=([0-9A-F:]+)"));
    const udp::endpoint address(boost::asio::ip::make_address_v4("127.0.0.1"),
                                static_cast<std::uint16_t>(std::stoi(found[1])));
    const std::string fingerprint = found[2];

    rt::Runtime runtime;
    for (auto _ : state) {
        const std::size_t before = resident_kib(server.pid());
        auto [held, rss_after] = *runtime.block_on([&]() -> rt::awaitable<Result<std::pair<std::size_t, std::size_t>>> {
            auto config = net::client_crypto_config(server::rendezvous_alpn, fingerprint);
            if (!config) co_return std::unexpected(config.error());
            std::vector<quic::Endpoint> endpoints;
            for (std::size_t i = 0; i < goal; i += connections_per_endpoint) {
                auto socket = net::bind_udp(0);
                if (!socket) co_return std::unexpected(socket.error());
                auto endpoint = co_await net::make_endpoint(std::move(*socket));
                if (!endpoint) co_return std::unexpected(endpoint.error());
                endpoints.push_back(std::move(*endpoint));
            }
            auto hosts = co_await register_all(endpoints, *config, address);
            co_await keep_alive(hosts);
            const std::size_t rss = resident_kib(server.pid());
            const std::size_t online = co_await online_count(endpoints.front(), *config, address);
            co_return std::pair{online, rss};
        }());
        state.counters["held"] = static_cast<double>(held);
        state.counters["goal"] = static_cast<double>(goal);
        state.counters["KiB/registration"] =
            held == 0 ? 0.0 : static_cast<double>(rss_after - before) / static_cast<double>(held);
    }
    runtime.shutdown();
    server.send_signal(SIGTERM);
    (void)server.wait(10s);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RegistrationsHeld)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
