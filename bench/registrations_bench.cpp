// The memory of one norvale-server process, each figure from a server of its
// own (the built executable in a child process, so that its VmRSS is its
// memory alone), beside the limits the server runs with (in the report's
// context):
// - IdleConnections: 2,000 QUIC clients on loopback connect (16 handshakes
//   at a time, the server's cap per address) and send nothing yet; the
//   growth of resident memory per connection.
// - RegistrationsHeld: 20,000 hosts register, each sending its KeepAlive
//   at the server's interval from its registration on (shortened to 5 s
//   here, so that a registration lives 15 s without one); 30 s after the
//   last registered they are looked up with OnlineQuery: how
//   many the server still holds beside the goal, the growth of resident
//   memory and of the heap in use per registration (its connection
//   included) beside the budget of 32 KiB, and the process's totals, which
//   the server prints on SIGUSR1. Where a registration's 72 KiB went when
//   last measured (heaptrack and mincore over 2,000 hosts): ngtcp2 0.12's
//   connection 51 (one touched page of each of its nine pools, 36; its
//   records and small blocks in malloc, 15), GnuTLS's packet protection 5
//   (the 1-RTT keys and the next ones ngtcp2 prepares), Asio's coroutine
//   frames, handlers and strands 11, our quic connection and stream state 3,
//   rt's channels, tasks and waits 1.5, the registry entry, binding and
//   mailbox under 1, malloc's free memory under 1. ngtcp2 alone is over the
//   budget: the sizes of its pools are fixed when it is built.
// - BindingsLoaded: a data folder whose devices.json holds 100,000 or
//   1,000,000 bindings: the time from the server's start to its listening
//   line, devices.json's size, and the resident memory beyond that of a
//   server with no bindings, per binding.
//     registrations_bench

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "core/rendezvous/connection.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"
#include "server/binding_files.hpp"
#include "server/limits.hpp"
#include "server/server.hpp"
#include "tests/support/program.hpp"
#include "tests/support/server_child.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace norvale;
using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;
namespace cm = proto::client_msg;

constexpr std::size_t goal = 20000;
// What one registration may cost the server, its connection included.
constexpr double budget_kib = 32;
constexpr std::size_t idle_connections = 2000;
constexpr std::size_t concurrent_handshakes = 16;
constexpr std::size_t connections_per_endpoint = 1000;
constexpr auto hold_time = 30s;
constexpr auto keepalive_interval = 5s;

const bool limits_recorded = [] {
    const auto transport = server::rendezvous_transport();
    const server::Limits limits;
    benchmark::AddCustomContext(
        "server limits",
        fmt::format("client message {} KiB, stream/connection receive window {}/{} KiB, send window {} KiB, "
                    "{} bidirectional and {} unidirectional streams, mailbox {} messages, new bindings {} an hour "
                    "per address, bindings expire after {} days unused, {} registrations per address",
                    server::max_client_message_length / 1024, transport.stream_receive_window / 1024,
                    transport.connection_receive_window / 1024, transport.connection_send_window / 1024,
                    transport.max_concurrent_bidi_streams, transport.max_concurrent_uni_streams,
                    server::mailbox_capacity, limits.new_bindings_per_address_per_hour, limits.binding_expiry_days,
                    limits.registrations_per_address));
    return true;
}();

// The resident memory of process `pid` in KiB.
std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
}

// A server started in `dir`, once it has said where it listens; it is
// killed with the object.
struct Server {
    std::unique_ptr<testing::ChildProgram> process;
    udp::endpoint address;
    std::string fingerprint;
    std::chrono::steady_clock::duration start_time{};
};

// Every client comes from 127.0.0.1, so the caps per address are lifted.
// Warnings only: the child's output is read only at its start, at its
// memory reports and at its end, and a line per registration would fill the
// pipe and stall the server.
std::optional<Server> start_server(const std::filesystem::path& dir) {
    std::ofstream(dir / "server.json") << fmt::format(
        R"({{"registrations_per_address": 25000, "max_connections": 30000, "connections_per_address": 25000, "new_bindings_per_address_per_hour": 25000, "online_ids_per_second": 25000, "keepalive_seconds": {}, "log": "warn"}})",
        std::chrono::seconds(keepalive_interval).count());
    const auto started = std::chrono::steady_clock::now();
    auto process = std::make_unique<testing::ChildProgram>(
        NORVALE_SERVER_PROGRAM, std::vector<std::string>{"--config", (dir / "server.json").string(), "--port", "0",
                                                         "--data-dir", dir.string()});
    const auto listens = testing::server_listening(*process, 120s);
    if (!listens) return std::nullopt;
    const auto start_time = std::chrono::steady_clock::now() - started;
    const udp::endpoint address(boost::asio::ip::make_address_v4("127.0.0.1"), listens->port);
    return Server{std::move(process), address, listens->fingerprint, start_time};
}

// What the server says it takes on SIGUSR1, in KiB.
struct MemoryReport {
    std::size_t resident_kib = 0;
    std::size_t heap_kib = 0;
};

std::optional<MemoryReport> memory_report(Server& server) {
    static const std::regex line("norvale-server bellek: rss_kib=(\\d+) heap_kib=(\\d+)\n");
    auto reports = [&] {
        const std::string& out = server.process->out();
        return std::vector<std::smatch>(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator());
    };
    const std::size_t before = reports().size();
    server.process->send_signal(SIGUSR1);
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        // Collects what the server printed meanwhile; the text never comes.
        (void)server.process->wait_for_output("\x01", 100ms);
        if (const auto found = reports(); found.size() > before) {
            return MemoryReport{std::stoul(found.back()[1]), std::stoul(found.back()[2])};
        }
    }
    return std::nullopt;
}

std::string device_id(std::size_t i) { return std::to_string(100000000 + i); }

// The client side as a host registers: its transport is the host's.
Result<quic::ClientConfig> host_config(const std::string& fingerprint) {
    auto config = net::client_crypto_config(server::rendezvous_alpn, fingerprint);
    if (config) config->transport = rendezvous::rendezvous_client_transport();
    return config;
}

// Client endpoints for `count` connections.
rt::awaitable<Result<std::vector<quic::Endpoint>>> client_endpoints(std::size_t count) {
    std::vector<quic::Endpoint> endpoints;
    for (std::size_t i = 0; i < count; i += connections_per_endpoint) {
        auto socket = net::bind_udp(0);
        if (!socket) co_return std::unexpected(socket.error());
        auto endpoint = co_await net::make_endpoint(std::move(*socket));
        if (!endpoint) co_return std::unexpected(endpoint.error());
        endpoints.push_back(std::move(*endpoint));
    }
    co_return endpoints;
}

struct Host {
    quic::Connection connection;
    quic::BiStream stream;
};

rt::awaitable<Result<quic::Connection>> connect(quic::Endpoint endpoint, quic::ClientConfig config,
                                                udp::endpoint server) {
    auto connecting = endpoint.connect(config, server, "quendal-server");
    co_return co_await std::move(connecting);
}

rt::awaitable<Result<Host>> register_host(quic::Endpoint endpoint, quic::ClientConfig config, udp::endpoint server,
                                          std::string id) {
    auto connection = co_await connect(std::move(endpoint), std::move(config), server);
    if (!connection) co_return std::unexpected(connection.error());
    auto stream = co_await connection->open_bi();
    if (!stream) co_return std::unexpected(stream.error());
    const proto::ClientMsg request = cm::Register{id, "secret-" + id, std::nullopt, "bench", "Windows", 6};
    if (auto sent = co_await proto::write_client_msg(stream->send, request); !sent)
        co_return std::unexpected(sent.error());
    auto answer = co_await proto::read_server_msg(stream->recv);
    if (!answer) co_return std::unexpected(answer.error());
    if (!std::holds_alternative<proto::server_msg::Registered>(*answer)) co_return fail("not registered");
    co_return Host{std::move(*connection), std::move(*stream)};
}

// Sends the host's KeepAlive at the server's interval until it is aborted
// or its stream fails.
rt::awaitable<void> keep_alive(std::shared_ptr<Host> host) {
    const proto::ClientMsg keep_alive = cm::KeepAlive{};
    for (;;) {
        co_await rt::sleep(keepalive_interval);
        if (!co_await proto::write_client_msg(host->stream.send, keep_alive)) co_return;
    }
}

// A registered host whose KeepAlives run in `keeping_alive`.
rt::awaitable<Result<std::shared_ptr<Host>>> register_and_keep_alive(quic::Endpoint endpoint, quic::ClientConfig config,
                                                                     udp::endpoint server, std::string id,
                                                                     rt::TaskGroup& keeping_alive) {
    auto host = co_await register_host(std::move(endpoint), std::move(config), server, std::move(id));
    if (!host) co_return std::unexpected(host.error());
    auto held = std::make_shared<Host>(std::move(*host));
    (void)keeping_alive.spawn(keep_alive(held));
    co_return held;
}

// Runs `start(i)` for i below `count`, `concurrent_handshakes` at a time,
// and gives what succeeded.
template <class T, class Start>
rt::awaitable<std::vector<T>> in_batches(std::size_t count, Start start) {
    std::vector<T> done;
    const auto executor = co_await boost::asio::this_coro::executor;
    for (std::size_t first = 0; first < count; first += concurrent_handshakes) {
        std::vector<rt::JoinHandle<Result<T>>> batch;
        for (std::size_t i = first; i < std::min(count, first + concurrent_handshakes); ++i) {
            batch.push_back(rt::spawn(executor, start(i)));
        }
        for (auto& handle : batch) {
            auto result = co_await handle.join();
            if (result) done.push_back(std::move(*result));
        }
    }
    co_return done;
}

rt::awaitable<std::size_t> online_count(quic::Endpoint endpoint, quic::ClientConfig config, udp::endpoint server) {
    std::size_t online = 0;
    for (std::size_t first = 0; first < goal; first += 1000) {
        cm::OnlineQuery query;
        for (std::size_t i = first; i < first + 1000; ++i) query.cihazlar.push_back(device_id(i));
        auto connection = co_await connect(endpoint, config, server);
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

void BM_IdleConnections(benchmark::State& state) {
    const testing::TempDir folder("norvale-server-bench");
    const auto server = start_server(folder.path());
    if (!server) return state.SkipWithError("the server did not start");
    rt::Runtime runtime;
    for (auto _ : state) {
        const std::size_t before = resident_kib(server->process->pid());
        const auto grown = runtime.block_on([&]() -> rt::awaitable<Result<std::pair<std::size_t, std::size_t>>> {
            auto config = host_config(server->fingerprint);
            if (!config) co_return std::unexpected(config.error());
            auto endpoints = co_await client_endpoints(idle_connections);
            if (!endpoints) co_return std::unexpected(endpoints.error());
            // Measured before the server's wait for a first message (10 s) ends.
            auto connections = co_await in_batches<quic::Connection>(idle_connections, [&](std::size_t i) {
                return connect((*endpoints)[i / connections_per_endpoint], *config, server->address);
            });
            co_return std::pair{connections.size(), resident_kib(server->process->pid())};
        }());
        if (!grown || grown->first == 0) return state.SkipWithError("no client connected");
        const auto [connected, after] = *grown;
        state.counters["connected"] = static_cast<double>(connected);
        state.counters["KiB/connection"] = static_cast<double>(after - before) / static_cast<double>(connected);
    }
    runtime.shutdown();
}

// Registers `goal` hosts and keeps them alive for the hold time; the
// registrations the server counts online then. `held_memory` is the server's
// memory while they are held, `registered` how many registered.
rt::awaitable<Result<std::size_t>> hold_registrations(Server& server, std::optional<MemoryReport>& held_memory,
                                                      std::size_t& registered) {
    auto config = host_config(server.fingerprint);
    if (!config) co_return std::unexpected(config.error());
    auto endpoints = co_await client_endpoints(goal);
    if (!endpoints) co_return std::unexpected(endpoints.error());
    rt::TaskGroup keeping_alive(co_await boost::asio::this_coro::executor);
    const auto hosts = co_await in_batches<std::shared_ptr<Host>>(goal, [&](std::size_t i) {
        return register_and_keep_alive((*endpoints)[i / connections_per_endpoint], *config, server.address,
                                       device_id(i), keeping_alive);
    });
    registered = hosts.size();
    co_await rt::sleep(hold_time);
    held_memory = memory_report(server);
    const std::size_t online = co_await online_count(endpoints->front(), *config, server.address);
    co_await keeping_alive.close();
    co_return online;
}

void report_registrations(benchmark::State& state, std::size_t registered, std::size_t held, const MemoryReport& before,
                          const MemoryReport& held_memory) {
    const auto per_registration = [&](std::size_t after_kib, std::size_t before_kib) {
        return held == 0
                   ? 0.0
                   : (static_cast<double>(after_kib) - static_cast<double>(before_kib)) / static_cast<double>(held);
    };
    state.counters["registered"] = static_cast<double>(registered);
    state.counters["held"] = static_cast<double>(held);
    state.counters["goal"] = static_cast<double>(goal);
    state.counters["KiB/registration"] = per_registration(held_memory.resident_kib, before.resident_kib);
    state.counters["heap_KiB/registration"] = per_registration(held_memory.heap_kib, before.heap_kib);
    state.counters["budget_KiB"] = budget_kib;
    state.counters["RSS_MiB"] = static_cast<double>(held_memory.resident_kib) / 1024;
    state.counters["heap_MiB"] = static_cast<double>(held_memory.heap_kib) / 1024;
}

void BM_RegistrationsHeld(benchmark::State& state) {
    const testing::TempDir folder("norvale-server-bench");
    auto server = start_server(folder.path());
    if (!server) return state.SkipWithError("the server did not start");
    rt::Runtime runtime;
    for (auto _ : state) {
        const auto before = memory_report(*server);
        if (!before) return state.SkipWithError("the server did not report its memory");
        std::optional<MemoryReport> held_memory;
        std::size_t registered = 0;
        auto held = *runtime.block_on(hold_registrations(*server, held_memory, registered));
        if (!held_memory) return state.SkipWithError("the server did not report its memory");
        report_registrations(state, registered, held, *before, *held_memory);
    }
    runtime.shutdown();
}

void BM_BindingsLoaded(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto today = server::day_of(std::chrono::system_clock::now());
    for (auto _ : state) {
        std::size_t empty_kib = 0;
        {
            const testing::TempDir folder("norvale-server-bench");
            const auto server = start_server(folder.path());
            if (!server) return state.SkipWithError("the server did not start");
            empty_kib = resident_kib(server->process->pid());
        }
        const testing::TempDir folder("norvale-server-bench");
        {
            std::vector<server::Binding> bindings(count);
            for (std::size_t i = 0; i < count; ++i) {
                bindings[i] = {static_cast<server::DeviceNumber>(100000000 + i), server::key_digest(device_id(i)),
                               today};
            }
            if (!server::save_bindings(folder.path(), bindings)) return state.SkipWithError("devices.json not written");
        }
        const auto server = start_server(folder.path());
        if (!server) return state.SkipWithError("the server did not start");
        const std::size_t loaded_kib = resident_kib(server->process->pid());
        state.counters["load_s"] = std::chrono::duration<double>(server->start_time).count();
        state.counters["file_MiB"] =
            static_cast<double>(std::filesystem::file_size(folder.path() / server::bindings_file)) / (1 << 20);
        state.counters["RSS_MiB"] = static_cast<double>(loaded_kib) / 1024;
        state.counters["bytes/binding"] =
            static_cast<double>(loaded_kib - empty_kib) * 1024 / static_cast<double>(count);
    }
}

BENCHMARK(BM_IdleConnections)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RegistrationsHeld)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BindingsLoaded)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
