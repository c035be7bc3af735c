// QUIC on loopback: one stream carrying 1 GiB one way, one stream carrying
// 512 MiB to an echo and back (both directions at once), and the round trip
// of a small message on an idle connection (p50, p99). Each Norvale end runs
// on a runtime of its own (rt::Runtime, its endpoint on the runtime's network
// thread as the program's are), as in a process of its own, of four worker
// threads and of one.
//
// The streams run in four pairings side by side: Norvale to Norvale, Norvale
// to an independent QUIC implementation, that implementation to Norvale, and
// that implementation to itself (the reference). One way, MB/s is the
// receiver's, from the stream's arrival to its end; echoed, it is the bytes
// sent over the client's time from opening the stream to the echo's end.
// CPU seconds add up both ends over the transfer; Norvale to Norvale, the
// network thread's of each end are given too, the work that bounds a
// stream. After the runs a table
// gives each pairing's median beside its goal against the reference of the
// same run: Norvale to Norvale 1.2 times it, a mixed pairing 1.0 times, and
// Norvale to Norvale on four threads at least as fast as on one (with
// whether that stands out of the runs' spread). The
// independent peer is bench/quic_peer, a Go program on
// Debian's quic-go (packages golang-go and
// golang-github-lucas-clemente-quic-go-dev), given as many threads as a
// Norvale end (GOMAXPROCS). CMake defines its target `quic_peer` only when
// both packages are installed, and the default build never builds it:
//     cmake --build build --target quic_peer quic_throughput
// Without the peer the pairings with it are skipped with a note. A fair
// comparison on a shared machine:
//     quic_throughput --benchmark_filter=Stream --benchmark_enable_random_interleaving=true
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "quic/endpoint.hpp"
#include "quic/tests/certificate.hpp"
#include "rt/runtime.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
using namespace norvale;
using udp = asio::ip::udp;

constexpr std::size_t stream_bytes = std::size_t{1} << 30;
constexpr std::size_t echo_bytes = std::size_t{512} << 20;
constexpr const char* alpn = "bench/1";

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

udp::socket loopback_socket(const rt::Executor& executor) {
    udp::socket socket(executor, udp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(0x800000));
    socket.set_option(asio::socket_base::send_buffer_size(0x800000));
    socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    return socket;
}

enum class Role { client, server };

// One end of a connection: a runtime of its own with one endpoint, as a
// process of its own would have.
struct Side {
    Side(std::int64_t thread_count, Role role)
        : runtime(rt::RuntimeOptions{.worker_threads = static_cast<unsigned>(thread_count), .blocking_threads = 1}) {
        std::shared_ptr<const quic::ServerConfig> config;
        if (role == Role::server) {
            auto certificate = quic::test::make_certificate().value();
            config = quic::ServerConfig::create(certificate.certificate_der, certificate.private_key_der, alpn).value();
        }
        endpoint.emplace(
            quic::Endpoint::create(loopback_socket(rt::network_executor(runtime.executor())), config).value());
    }
    ~Side() {
        endpoint.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runtime.shutdown();
    }

    // Starts `task` on a strand of its own, as rt::spawn does.
    template <class T>
    std::future<T> start(asio::awaitable<T> task) {
        return asio::co_spawn(asio::make_strand(runtime.executor()), std::move(task), asio::use_future);
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        return start(std::move(task)).get();
    }
    // The CPU seconds the network thread, which runs the endpoint's strand,
    // has used so far: the work that bounds a stream.
    double network_cpu_seconds() {
        std::promise<double> seconds;
        asio::post(rt::network_executor(runtime.executor()), [&seconds] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            seconds.set_value(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
        });
        return seconds.get_future().get();
    }
    Result<quic::Connection> connect(udp::endpoint server) {
        quic::ClientConfig config;
        config.alpn = alpn;
        return run(endpoint->connect(config, server, "bench"));
    }

    rt::Runtime runtime;
    std::optional<quic::Endpoint> endpoint;
};

// Two Norvale ends on runtimes of `threads` threads each, connected.
struct NorvalePair {
    explicit NorvalePair(std::int64_t threads)
        : client_side(threads, Role::client), server_side(threads, Role::server) {
        auto accepted = server_side.start(server_side.endpoint->accept());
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

// Writes `bytes` in chunks of 1 MiB and finishes.
asio::awaitable<bool> send_bytes(quic::SendStream& stream, std::size_t bytes) {
    std::vector<std::uint8_t> chunk(1 << 20, 0x42);
    for (std::size_t done = 0; done < bytes; done += chunk.size()) {
        auto written = co_await stream.write_all(std::span(chunk).first(std::min(chunk.size(), bytes - done)));
        if (!written) co_return false;
    }
    auto finished = co_await stream.finish();
    co_return finished.has_value();
}

// Reads to the end; how many bytes came.
asio::awaitable<std::size_t> drain(quic::RecvStream& stream) {
    std::vector<std::uint8_t> buffer(1 << 20);
    std::size_t bytes = 0;
    for (;;) {
        auto n = co_await stream.read(buffer);
        if (!n || *n == 0) co_return bytes;
        bytes += *n;
    }
}

asio::awaitable<bool> send_stream(quic::Connection connection) {
    auto stream = co_await connection.open_uni();
    if (!stream) co_return false;
    co_return co_await send_bytes(*stream, stream_bytes);
}

// The client of an echo: writes echo_bytes on one stream while reading them
// back; the time runs from opening the stream to the echo's end.
asio::awaitable<Received> echo_client(quic::Connection connection) {
    using namespace asio::experimental::awaitable_operators;
    auto started = std::chrono::steady_clock::now();
    auto stream = co_await connection.open_bi();
    if (!stream) co_return Received{};
    auto sending = send_bytes(stream->send, echo_bytes);
    auto receiving = drain(stream->recv);
    auto [sent, bytes] = co_await (std::move(sending) && std::move(receiving));
    if (!sent) co_return Received{};
    co_return Received{bytes, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

// The server of an echo: sends back what arrives on one stream until its end.
asio::awaitable<bool> echo_server(quic::Connection connection) {
    auto stream = co_await connection.accept_bi();
    if (!stream) co_return false;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        auto n = co_await stream->recv.read(buffer);
        if (!n) co_return false;
        if (*n == 0) break;
        if (!co_await stream->send.write_all(std::span(buffer).first(*n))) co_return false;
    }
    auto finished = co_await stream->send.finish();
    co_return finished.has_value();
}

asio::awaitable<Received> receive_stream(quic::Connection connection) {
    auto stream = co_await connection.accept_uni();
    if (!stream) co_return Received{};
    auto started = std::chrono::steady_clock::now();
    Received got;
    got.bytes = co_await drain(*stream);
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
    // Norvale to Norvale: the network threads' CPU seconds over the
    // transfer, the client's and the server's.
    double client_network_cpu = 0;
    double server_network_cpu = 0;
    bool ok = false;
};

// One way: the client sends a stream, the server receives it and gives the
// figures. Echo: the client writes to an echo while reading it back, and
// gives the figures.
enum class Mode { one_way, echo };

std::size_t bytes_of(Mode mode) { return mode == Mode::one_way ? stream_bytes : echo_bytes; }

// The peer's commands for each mode: the server's, then the client's.
std::string server_command(Mode mode) { return mode == Mode::one_way ? "recv" : "echoed"; }
std::string client_command(Mode mode) { return mode == Mode::one_way ? "send" : "echo"; }

Transfer norvale_to_norvale(std::int64_t threads, Mode mode) {
    NorvalePair pair(threads);
    if (!pair.connections) return {};
    auto& [client, server] = *pair.connections;
    double cpu_before = cpu_seconds();
    const double client_before = pair.client_side.network_cpu_seconds();
    const double server_before = pair.server_side.network_cpu_seconds();
    Transfer t;
    if (mode == Mode::one_way) {
        auto sent = pair.client_side.start(send_stream(client));
        t.received = pair.server_side.run(receive_stream(server));
        t.ok = sent.get();
    } else {
        auto echoed = pair.server_side.start(echo_server(server));
        t.received = pair.client_side.run(echo_client(client));
        t.ok = echoed.get();
    }
    t.cpu = cpu_seconds() - cpu_before;
    t.client_network_cpu = pair.client_side.network_cpu_seconds() - client_before;
    t.server_network_cpu = pair.server_side.network_cpu_seconds() - server_before;
    return t;
}

// Adds the peer's report of the figures ("bytes", "seconds", "cpu") to `t`;
// false when the peer sent none.
bool add_peer_figures(Transfer& t, const std::map<std::string, double>& report) {
    if (!report.contains("bytes")) return false;
    t.received.bytes = static_cast<std::size_t>(report.at("bytes"));
    t.received.seconds = report.at("seconds");
    t.cpu += report.at("cpu");
    return true;
}

// Adds the peer's CPU seconds to `t`; false when it reported none.
bool add_peer_cpu(Transfer& t, const std::map<std::string, double>& report) {
    if (!report.contains("cpu")) return false;
    t.cpu += report.at("cpu");
    return true;
}

std::string loopback_port(double port) { return "127.0.0.1:" + std::to_string(static_cast<int>(port)); }

Transfer norvale_to_other(std::int64_t threads, Mode mode) {
    Peer peer({server_command(mode)}, threads);
    auto listening = peer.report();
    if (!listening.contains("port")) return {};
    Side side(threads, Role::client);
    auto client =
        side.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(listening["port"])});
    if (!client) return {};
    double cpu_before = cpu_seconds();
    Transfer t;
    if (mode == Mode::one_way) {
        t.ok = side.run(send_stream(*client));
        side.run(client->closed());  // the peer closes once the stream has ended
        t.cpu = cpu_seconds() - cpu_before;
        t.ok = add_peer_figures(t, peer.report()) && t.ok;
    } else {
        t.received = side.run(echo_client(*client));
        t.cpu = cpu_seconds() - cpu_before;
        client->close(0, {});
        t.ok = add_peer_cpu(t, peer.report());
    }
    return t;
}

Transfer other_to_norvale(std::int64_t threads, Mode mode) {
    Side side(threads, Role::server);
    auto accepted = side.start(side.endpoint->accept());
    Peer peer(
        {client_command(mode), loopback_port(side.endpoint->local_address().port()), std::to_string(bytes_of(mode))},
        threads);
    auto server = accepted.get();
    if (!server) return {};
    double cpu_before = cpu_seconds();
    Transfer t;
    if (mode == Mode::one_way) {
        t.received = side.run(receive_stream(*server));
        t.cpu = cpu_seconds() - cpu_before;
        server->close(0, {});
        t.ok = add_peer_cpu(t, peer.report());
    } else {
        t.ok = side.run(echo_server(*server));
        side.run(server->closed());  // the peer closes once the echo has ended
        t.cpu = cpu_seconds() - cpu_before;
        t.ok = add_peer_figures(t, peer.report()) && t.ok;
    }
    return t;
}

Transfer other_to_other(std::int64_t threads, Mode mode) {
    Peer server({server_command(mode)}, threads);
    auto listening = server.report();
    if (!listening.contains("port")) return {};
    Peer client({client_command(mode), loopback_port(listening["port"]), std::to_string(bytes_of(mode))}, threads);
    Transfer t;
    auto& reporter = mode == Mode::one_way ? server : client;
    auto& other = mode == Mode::one_way ? client : server;
    t.ok = add_peer_figures(t, reporter.report());
    t.ok = add_peer_cpu(t, other.report()) && t.ok;
    return t;
}

// Each run's MB/s by mode, client end, server end and threads, for the
// table of goals.
using PairingKey = std::tuple<Mode, End, End, std::int64_t>;
std::map<PairingKey, std::vector<double>>& figures() {
    static std::map<PairingKey, std::vector<double>> all;
    return all;
}

// Arguments: the client's end, the server's end, the runtime's threads.
void stream_benchmark(benchmark::State& state, Mode mode) {
    auto from = static_cast<End>(state.range(0));
    auto to = static_cast<End>(state.range(1));
    std::int64_t threads = state.range(2);
    if ((from == End::other || to == End::other) && !std::filesystem::exists(Peer::program())) {
        state.SkipWithError("no independent peer: build the target quic_peer (needs golang-go and quic-go)");
        for (auto _ : state) {
        }
        return;
    }
    const std::size_t bytes = bytes_of(mode);
    for (auto _ : state) {
        Transfer t = from == End::norvale
                         ? (to == End::norvale ? norvale_to_norvale(threads, mode) : norvale_to_other(threads, mode))
                         : (to == End::norvale ? other_to_norvale(threads, mode) : other_to_other(threads, mode));
        if (!t.ok || t.received.bytes != bytes || t.received.seconds <= 0) {
            state.SkipWithError("transfer failed");
            continue;
        }
        const double mb_per_s = static_cast<double>(bytes) / 1e6 / t.received.seconds;
        figures()[{mode, from, to, threads}].push_back(mb_per_s);
        state.SetIterationTime(t.received.seconds);
        state.counters["MB_per_s"] = mb_per_s;
        state.counters["cpu_s"] = t.cpu;
        if (from == End::norvale && to == End::norvale) {
            state.counters["client_net_cpu_s"] = t.client_network_cpu;
            state.counters["server_net_cpu_s"] = t.server_network_cpu;
        }
    }
}

void BM_OneStreamOneGiB(benchmark::State& state) { stream_benchmark(state, Mode::one_way); }
void BM_EchoStreamHalfGiB(benchmark::State& state) { stream_benchmark(state, Mode::echo); }

// Loopback figures swing with whatever else the machine runs: three runs of
// each pairing, reported as mean, median and spread. Adding
// --benchmark_enable_random_interleaving=true mixes the runs of all pairings
// so that a busy spell does not fall on one pairing alone.
void pairings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from_other", "to_other", "threads"});
    for (std::int64_t threads : {4, 1}) {
        for (auto from : {End::norvale, End::other}) {
            for (auto to : {End::norvale, End::other}) {
                b->Args({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to), threads});
            }
        }
    }
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OneStreamOneGiB)->Apply(pairings);
BENCHMARK(BM_EchoStreamHalfGiB)->Apply(pairings);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string pairing_name(End from, End to) {
    auto name = [](End end) { return end == End::norvale ? "Norvale" : "quic-go"; };
    return std::string(name(from)) + " -> " + name(to);
}

// One line of the table: a median beside its goal, `factor` times
// `reference`.
void print_goal(const std::string& what, double figure, double reference, double factor) {
    const double goal = reference * factor;
    std::printf("  %-34s %8.1f MB/s   goal %.1f x %.1f = %8.1f   %s\n", what.c_str(), figure, factor, reference, goal,
                figure >= goal ? "met" : "MISSED");
}

// Four threads against one, Norvale to Norvale: the medians with the
// range of each one's runs. The goal is met when the median on four is at
// least that on one; it stands out of the noise only when even the slowest
// run on four beat the fastest on one.
void print_thread_goal(const std::vector<double>& four, const std::vector<double>& one) {
    const auto [four_low, four_high] = std::ranges::minmax(four);
    const auto [one_low, one_high] = std::ranges::minmax(one);
    const double four_median = median(four);
    const double one_median = median(one);
    const char* verdict = four_median < one_median ? "MISSED"
                          : four_low >= one_high   ? "met, beyond the runs' spread"
                                                   : "met, within the runs' spread";
    std::printf("  %-34s %8.1f MB/s (runs %.1f-%.1f) against 1 thread %.1f (runs %.1f-%.1f)   %s\n",
                "Norvale -> Norvale, 4 threads", four_median, four_low, four_high, one_median, one_low, one_high,
                verdict);
}

// The goals, from the medians of this run's figures.
void print_goals() {
    const auto& all = figures();
    auto found = [&](Mode mode, End from, End to, std::int64_t threads) -> std::optional<double> {
        auto it = all.find({mode, from, to, threads});
        if (it == all.end() || it->second.empty()) return std::nullopt;
        return median(it->second);
    };
    for (Mode mode : {Mode::one_way, Mode::echo}) {
        std::printf("\n%s, median MB/s against quic-go -> quic-go of this run:\n",
                    mode == Mode::one_way ? "One way" : "Echo");
        for (std::int64_t threads : {4, 1}) {
            const auto reference = found(mode, End::other, End::other, threads);
            if (!reference) continue;
            std::printf(" %lld thread(s): reference %.1f MB/s\n", static_cast<long long>(threads), *reference);
            for (auto [from, to] : {std::pair{End::norvale, End::norvale}, std::pair{End::norvale, End::other},
                                    std::pair{End::other, End::norvale}}) {
                if (const auto figure = found(mode, from, to, threads)) {
                    print_goal(pairing_name(from, to), *figure, *reference,
                               from == End::norvale && to == End::norvale ? 1.2 : 1.0);
                }
            }
        }
        const auto four = all.find({mode, End::norvale, End::norvale, 4});
        const auto one = all.find({mode, End::norvale, End::norvale, 1});
        if (four != all.end() && one != all.end() && !four->second.empty() && !one->second.empty()) {
            print_thread_goal(four->second, one->second);
        }
    }
}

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
                    out.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_goals();
    return 0;
}
