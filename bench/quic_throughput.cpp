// QUIC on loopback: one stream carrying 1 GiB (MB/s and CPU seconds per GiB
// for both ends together), and the round trip of a small message on an idle
// connection (p50, p99), on runtimes of one and of four threads.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "quic/endpoint.hpp"
#include "quic/tests/certificate.hpp"

namespace {

namespace asio = boost::asio;
using namespace norvale;
using udp = asio::ip::udp;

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

// A client and a server connection on loopback, on a runtime of `threads`
// threads.
struct Loopback {
    explicit Loopback(std::int64_t thread_count) : guard(context.get_executor()) {
        for (std::int64_t i = 0; i < thread_count; ++i) threads.emplace_back([this] { context.run(); });
        auto certificate = quic::test::make_certificate().value();
        auto config = quic::ServerConfig::create(certificate.certificate_der, certificate.private_key_der, "bench/1")
                          .value();
        server_endpoint.emplace(quic::Endpoint::create(loopback_socket(context), config).value());
        client_endpoint.emplace(quic::Endpoint::create(loopback_socket(context)).value());
        quic::ClientConfig client_config;
        client_config.alpn = "bench/1";
        auto accepted = asio::co_spawn(context, server_endpoint->accept(), asio::use_future);
        client = asio::co_spawn(context,
                                client_endpoint->connect(client_config, server_endpoint->local_address(), "bench"),
                                asio::use_future)
                     .get()
                     .value();
        server = accepted.get().value();
    }
    ~Loopback() {
        client = {};
        server = {};
        client_endpoint.reset();
        server_endpoint.reset();
        guard.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        context.stop();
        for (auto& t : threads) t.join();
    }

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::vector<std::thread> threads;
    std::optional<quic::Endpoint> server_endpoint;
    std::optional<quic::Endpoint> client_endpoint;
    quic::Connection client;
    quic::Connection server;
};

void BM_OneStreamOneGiB(benchmark::State& state) {
    constexpr std::size_t total = std::size_t{1} << 30;
    for (auto _ : state) {
        Loopback net(state.range(0));
        double cpu_before = cpu_seconds();
        auto started = std::chrono::steady_clock::now();
        auto sent = asio::co_spawn(
            net.context,
            [&]() -> asio::awaitable<bool> {
                auto stream = co_await net.client.open_uni();
                if (!stream) co_return false;
                std::vector<std::uint8_t> chunk(1 << 20, 0x42);
                for (std::size_t done = 0; done < total; done += chunk.size()) {
                    auto written = co_await stream->write_all(chunk);
                    if (!written) co_return false;
                }
                auto finished = co_await stream->finish();
                co_return finished.has_value();
            },
            asio::use_future);
        auto received = asio::co_spawn(
                            net.context,
                            [&]() -> asio::awaitable<std::size_t> {
                                auto stream = co_await net.server.accept_uni();
                                if (!stream) co_return 0;
                                std::vector<std::uint8_t> buffer(1 << 20);
                                std::size_t got = 0;
                                for (;;) {
                                    auto n = co_await stream->read(buffer);
                                    if (!n || *n == 0) co_return got;
                                    got += *n;
                                }
                            },
                            asio::use_future)
                            .get();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double cpu = cpu_seconds() - cpu_before;
        if (!sent.get() || received != total) state.SkipWithError("transfer failed");
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(total) / 1e6 / seconds;
        state.counters["Gbit_per_s"] = static_cast<double>(total) * 8 / 1e9 / seconds;
        state.counters["cpu_s_per_GiB"] = cpu;
    }
}
// The argument is the number of runtime threads.
BENCHMARK(BM_OneStreamOneGiB)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SmallMessageRoundTrip(benchmark::State& state) {
    constexpr int rounds = 5000;
    for (auto _ : state) {
        Loopback net(state.range(0));
        auto samples = asio::co_spawn(
                           net.context,
                           [&]() -> asio::awaitable<std::vector<double>> {
                               std::vector<double> out;
                               auto stream = co_await net.client.open_bi();
                               std::vector<std::uint8_t> message(32, 1);
                               if (!stream || !co_await stream->send.write_all(message)) co_return out;
                               auto echo = co_await net.server.accept_bi();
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
                           },
                           asio::use_future)
                           .get();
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
