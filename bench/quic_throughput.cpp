// QUIC on loopback: one stream carrying 1 GiB, and the round trip of a small
// message on an idle connection (p50, p99). Each Norvale end runs on a
// runtime of its own, as in a process of its own, of four threads and of one.
//
// The stream runs in four pairings side by side: Norvale to Norvale, Norvale
// to an independent QUIC implementation, that implementation to Norvale, and
// that implementation to itself (the reference). MB/s is the receiver's, from
// the stream's arrival to its end; CPU seconds per GiB add up both ends over
// the transfer. The independent peer is bench/quic_peer, a Go program on
// Debian's quic-go (packages golang-go and
// golang-github-lucas-clemente-quic-go-dev), given as many threads as a
// Norvale end (GOMAXPROCS). CMake defines its target `quic_peer` only when
// both packages are installed, and the default build never builds it:
//     cmake --build build --target quic_peer quic_throughput
// Without the peer the pairings with it are skipped with a note. A fair
// comparison on a shared machine:
//     quic_throughput --benchmark_filter=OneStream --benchmark_enable_random_interleaving=true
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "quic/endpoint.hpp"
#include "quic/tests/certificate.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
using namespace norvale;
using udp = asio::ip::udp;

constexpr std::size_t stream_bytes = std::size_t{1} << 30;
constexpr const char* alpn = "bench/1";

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

udp::socket loopback_socket(asio::io_context& context) {
    udp::socket socket(context, udp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(0x800000));
    socket.set_option(asio::socket_base::send_buffer_size(0x800000));
    socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    return socket;
}

enum class Role { client, server };

// One end of a connection: a runtime of its own with one endpoint, as a
// process of its own would have.
struct Side {
    Side(std::int64_t thread_count, Role role) : guard(context.get_executor()) {
        for (std::int64_t i = 0; i < thread_count; ++i) threads.emplace_back([this] { context.run(); });
        std::shared_ptr<const quic::ServerConfig> config;
        if (role == Role::server) {
            auto certificate = quic::test::make_certificate().value();
            config = quic::ServerConfig::create(certificate.certificate_der, certificate.private_key_der, alpn).value();
        }
        endpoint.emplace(quic::Endpoint::create(loopback_socket(context), config).value());
    }
    ~Side() {
        endpoint.reset();
        guard.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        context.stop();
        for (auto& t : threads) t.join();
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(context, std::move(task), asio::use_future).get();
    }
    Result<quic::Connection> connect(udp::endpoint server) {
        quic::ClientConfig config;
        config.alpn = alpn;
        return run(endpoint->connect(config, server, "bench"));
    }

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::vector<std::thread> threads;
    std::optional<quic::Endpoint> endpoint;
};

// Two Norvale ends on runtimes of `threads` threads each, connected.
struct NorvalePair {
    explicit NorvalePair(std::int64_t threads) : client_side(threads, Role::client), server_side(threads, Role::server) {
        auto accepted = asio::co_spawn(server_side.context, server_side.endpoint->accept(), asio::use_future);
        auto c = client_side.connect(server_side.endpoint->local_address());
        auto s = accepted.get();
        if (c && s) connections.emplace(std::move(*c), std::move(*s));
    }

    Side client_side;
    Side server_side;
    // Client and server connection; absent when the handshake failed.
    std::optional<std::pair<quic::Connection, quic::Connection>> connections;
};

// What a receiver saw of one stream.
struct Received {
    std::size_t bytes = 0;
    double seconds = 0;
};

asio::awaitable<bool> send_stream(quic::Connection connection) {
    auto stream = co_await connection.open_uni();
    if (!stream) co_return false;
    std::vector<std::uint8_t> chunk(1 << 20, 0x42);
    for (std::size_t done = 0; done < stream_bytes; done += chunk.size()) {
        auto written = co_await stream->write_all(chunk);
        if (!written) co_return false;
    }
    auto finished = co_await stream->finish();
    co_return finished.has_value();
}

asio::awaitable<Received> receive_stream(quic::Connection connection) {
    auto stream = co_await connection.accept_uni();
    if (!stream) co_return Received{};
    auto started = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buffer(1 << 20);
    Received got;
    for (;;) {
        auto n = co_await stream->read(buffer);
        if (!n || *n == 0) break;
        got.bytes += *n;
    }
    got.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    co_return got;
}

// The independent peer (bench/quic_peer) as a child process whose standard
// output is read line by line.
class Peer {
public:
    static std::filesystem::path program() { return QUIC_PEER_PROGRAM; }

    Peer(std::vector<std::string> args, std::int64_t threads) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), program().string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment{"GOMAXPROCS=" + std::to_string(threads)};
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~Peer() {
        if (output_) std::fclose(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line of the peer's report as its "key value" pairs; empty
    // when the peer ended first.
    std::map<std::string, double> report() {
        std::map<std::string, double> values;
        char line[256];
        if (!output_ || !std::fgets(line, sizeof line, output_)) return values;
        std::istringstream words(line);
        std::string key;
        double value = 0;
        while (words >> key >> value) values[key] = value;
        return values;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

enum class End { norvale, other };

// One measured stream.
struct Transfer {
    Received received;
    double cpu = 0;
    bool ok = false;
};

Transfer norvale_to_norvale(std::int64_t threads) {
    NorvalePair pair(threads);
    if (!pair.connections) return {};
    double cpu_before = cpu_seconds();
    auto sent = asio::co_spawn(pair.client_side.context, send_stream(pair.connections->first), asio::use_future);
    Transfer t;
    t.received = pair.server_side.run(receive_stream(pair.connections->second));
    t.cpu = cpu_seconds() - cpu_before;
    t.ok = sent.get();
    return t;
}

// Adds the peer's receiver report ("bytes", "seconds", "cpu") to `t`; false
// when the peer sent none.
bool add_peer_receiver(Transfer& t, const std::map<std::string, double>& report) {
    if (!report.contains("bytes")) return false;
    t.received.bytes = static_cast<std::size_t>(report.at("bytes"));
    t.received.seconds = report.at("seconds");
    t.cpu += report.at("cpu");
    return true;
}

std::string loopback_port(double port) { return "127.0.0.1:" + std::to_string(static_cast<int>(port)); }

Transfer norvale_to_other(std::int64_t threads) {
    Peer peer({"recv"}, threads);
    auto listening = peer.report();
    if (!listening.contains("port")) return {};
    Side side(threads, Role::client);
    auto client = side.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(listening["port"])});
    if (!client) return {};
    double cpu_before = cpu_seconds();
    Transfer t;
    t.ok = side.run(send_stream(*client));
    side.run(client->closed());  // the peer closes once the stream has ended
    t.cpu = cpu_seconds() - cpu_before;
    t.ok = add_peer_receiver(t, peer.report()) && t.ok;
    return t;
}

Transfer other_to_norvale(std::int64_t threads) {
    Side side(threads, Role::server);
    auto accepted = asio::co_spawn(side.context, side.endpoint->accept(), asio::use_future);
    Peer peer({"send", loopback_port(side.endpoint->local_address().port()), std::to_string(stream_bytes)}, threads);
    auto server = accepted.get();
    if (!server) return {};
    double cpu_before = cpu_seconds();
    Transfer t;
    t.received = side.run(receive_stream(*server));
    t.cpu = cpu_seconds() - cpu_before;
    server->close(0, {});
    auto sent = peer.report();
    t.ok = sent.contains("cpu");
    t.cpu += sent["cpu"];
    return t;
}

Transfer other_to_other(std::int64_t threads) {
    Peer receiver({"recv"}, threads);
    auto listening = receiver.report();
    if (!listening.contains("port")) return {};
    Peer sender({"send", loopback_port(listening["port"]), std::to_string(stream_bytes)}, threads);
    Transfer t;
    t.ok = add_peer_receiver(t, receiver.report());
    auto sent = sender.report();
    t.ok = t.ok && sent.contains("cpu");
    t.cpu += sent["cpu"];
    return t;
}

// Arguments: the sending end, the receiving end, the runtime's threads.
void BM_OneStreamOneGiB(benchmark::State& state) {
    auto from = static_cast<End>(state.range(0));
    auto to = static_cast<End>(state.range(1));
    std::int64_t threads = state.range(2);
    if ((from == End::other || to == End::other) && !std::filesystem::exists(Peer::program())) {
        state.SkipWithError("no independent peer: build the target quic_peer (needs golang-go and quic-go)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        Transfer t = from == End::norvale ? (to == End::norvale ? norvale_to_norvale(threads) : norvale_to_other(threads))
                                          : (to == End::norvale ? other_to_norvale(threads) : other_to_other(threads));
        if (!t.ok || t.received.bytes != stream_bytes || t.received.seconds <= 0) {
            state.SkipWithError("transfer failed");
            continue;
        }
        state.SetIterationTime(t.received.seconds);
        state.counters["MB_per_s"] = static_cast<double>(stream_bytes) / 1e6 / t.received.seconds;
        state.counters["cpu_s_per_GiB"] = t.cpu;
    }
}

void pairings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from_other", "to_other", "threads"});
    for (std::int64_t threads : {4, 1}) {
        for (auto from : {End::norvale, End::other}) {
            for (auto to : {End::norvale, End::other}) {
                b->Args({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to), threads});
            }
        }
    }
}
// Loopback figures swing with whatever else the machine runs: three runs of
// each pairing, reported as mean, median and spread. Adding
// --benchmark_enable_random_interleaving=true mixes the runs of all pairings
// so that a busy spell does not fall on one pairing alone.
BENCHMARK(BM_OneStreamOneGiB)
    ->Apply(pairings)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SmallMessageRoundTrip(benchmark::State& state) {
    constexpr int rounds = 5000;
    for (auto _ : state) {
        NorvalePair pair(state.range(0));
        if (!pair.connections) {
            state.SkipWithError("connection failed");
            continue;
        }
        auto& [client, server] = *pair.connections;
        auto samples = pair.client_side.run([&]() -> asio::awaitable<std::vector<double>> {
                               std::vector<double> out;
                               auto stream = co_await client.open_bi();
                               std::vector<std::uint8_t> message(32, 1);
                               if (!stream || !co_await stream->send.write_all(message)) co_return out;
                               auto echo = co_await server.accept_bi();
                               if (!echo) co_return out;
                               std::vector<std::uint8_t> buffer(32);
                               for (int i = 0; i < rounds + 1; ++i) {
                                   auto t0 = std::chrono::steady_clock::now();
                                   if (i > 0 && !co_await stream->send.write_all(message)) break;
                                   if (!co_await echo->recv.read_exact(buffer)) break;
                                   if (!co_await echo->send.write_all(buffer)) break;
                                   if (!co_await stream->recv.read_exact(buffer)) break;
                                   if (i > 0) {
                                       out.push_back(std::chrono::duration<double, std::micro>(
                                                         std::chrono::steady_clock::now() - t0)
                                                         .count());
                                   }
                               }
                               co_return out;
                           }());
        if (samples.size() != rounds) {
            state.SkipWithError("round trips failed");
            continue;
        }
        std::sort(samples.begin(), samples.end());
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
}
BENCHMARK(BM_SmallMessageRoundTrip)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
