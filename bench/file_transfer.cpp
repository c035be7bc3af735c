// Throughput of one 2 GiB upload (`Gonder`) in a whole session on loopback:
// the real host with its file services and the real viewer with its
// transfer queue, from the command to the item's `Bitti` (the host has
// verified the digest and renamed the file by then). Two references are
// measured in the same run: `cp` of the same file followed by `sha256sum` of
// the copy, what the transfer does at least (read, write, hash); and one
// QUIC stream of the same size between two endpoints on loopback, each on a
// runtime of its own with its socket on the runtime's network thread as a
// session's is, which is what the transfer's stream can carry at most. Both
// ratios are printed beside their goals: 1.0 of cp + sha256sum, 0.8 of the
// stream.
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/config/helpers.hpp"
#include "core/host/admitted_session.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/service.hpp"
#include "core/viewer/viewer.hpp"
#include "rt/runtime.hpp"
#include "tests/support/program.hpp"
#include "tests/support/queue_session.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/recording_input.hpp"
#include "tests/support/scripted_screen.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace ve = viewer::viewer_event;

constexpr std::uint64_t file_size = 2ULL << 30;
constexpr double goal_of_cp_sha256sum = 1.0;
constexpr double goal_of_quic_stream = 0.8;
constexpr std::string_view password = "aktarim-olcumu";

void write_source(const fs::path& path) {
    std::vector<char> chunk(8 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < file_size; written += chunk.size()) {
        chunk[0] = static_cast<char>(written >> 23);  // no two chunks alike
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

// The CPU seconds this process has used, all its threads together.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Seconds for `program` with `args`; negative when it failed.
double timed(const char* program, std::vector<std::string> args) {
    const auto started = Clock::now();
    testing::ChildProgram child(program, std::move(args));
    if (child.wait(5min) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Writes `file_size` bytes on one stream, 1 MiB at a time from one buffer.
rt::awaitable<Result<void>> send_stream(quic::Connection viewer) {
    auto opening = viewer.open_uni();
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    const std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
    for (std::uint64_t sent = 0; sent < file_size; sent += chunk.size()) {
        auto writing = stream->write_all(chunk);
        if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
    }
    auto finishing = stream->finish();
    co_return co_await std::move(finishing);
}

// Reads the viewer's stream to its end; the bytes it carried.
rt::awaitable<Result<std::uint64_t>> receive_stream(quic::Connection host) {
    auto accepting = host.accept_uni();
    Result<quic::RecvStream> stream = co_await std::move(accepting);
    if (!stream) co_return std::unexpected(stream.error());
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        auto reading = stream->read(buffer);
        const Result<std::size_t> got = co_await std::move(reading);
        if (!got) co_return std::unexpected(got.error());
        if (*got == 0) co_return total;
        total += *got;
    }
}

// The seconds from opening one stream of `file_size` bytes to its end at the
// receiver; negative when it failed. What the stream costs, with no file
// behind it.
double quic_stream_seconds(std::string& failure) {
    rt::Runtime host_runtime;
    rt::Runtime viewer_runtime;
    // Run on the host's network thread, so that the host's socket is there too.
    auto connect = [](rt::Executor viewer) -> rt::awaitable<std::optional<Result<testing::QuicLoopback>>> {
        co_return co_await testing::connect_quic_loopback(viewer);
    };
    auto connecting =
        boost::asio::co_spawn(rt::network_executor(host_runtime.executor()),
                              connect(rt::network_executor(viewer_runtime.executor())), boost::asio::use_future);
    Result<testing::QuicLoopback> loop = *connecting.get();
    if (!loop) {
        failure = loop.error().full_text();
        return -1;
    }
    const auto started = Clock::now();
    auto sending = rt::spawn(viewer_runtime.executor(), send_stream(loop->viewer));
    const Result<std::uint64_t> received = host_runtime.block_on(receive_stream(loop->host));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const Result<void> sent = viewer_runtime.block_on(sending.join());
    if (!received || !sent || *received != file_size) {
        failure = !received ? received.error().full_text() : !sent ? sent.error().full_text() : "the stream came short";
        return -1;
    }
    return seconds;
}

// The host's settings: direct connections on any free port, unattended
// access with every permission, `host_root` its one browse root.
config::Config host_settings(const fs::path& host_root) {
    config::Config settings;
    settings.direct_port = 0;
    settings.permanent_password_key = std::string(config::password_key(password));
    settings.perms_unattended = {true, true, true, true, true, true, true, true};
    settings.browse_roots = {host_root.string()};
    return settings;
}

// The real host's sessions with its file services. No screen or keyboard of
// this machine is touched: the picture is scripted, input recorded.
host::HostParts host_parts(testing::ScriptedScreen& screen, const std::unique_ptr<rt::Runtime>& host_runtime) {
    host::HostParts parts;
    parts.service = host::host_service;
    host::SessionDevices devices;
    devices.make_injector = [script = std::make_shared<testing::InputScript>()] {
        return std::make_unique<testing::RecordingInput>(script);
    };
    devices.capture_source = screen.source();
    parts.run_session = host::admitted_session_runner(std::move(devices));
    parts.services = std::make_shared<kuyruk::testing::HostServices<kuyruk::testing::HostFilesFeatures>>(host_runtime);
    return parts;
}

// The real viewer with its transfer queue, connecting to the host's direct port.
viewer::ViewerHandle connect_viewer(rt::Runtime& viewer_runtime, const config::DataDir& home, std::uint32_t port) {
    viewer::ViewerOptions options;
    options.password = std::string(password);
    config::Config viewer_settings;
    viewer_settings.display_name = "aktarim-izleyici";
    return viewer::start_viewer(
        viewer_runtime.executor(), home, viewer_settings, config::parse_target("127.0.0.1:" + std::to_string(port)),
        options, [] {},
        std::make_shared<kuyruk::testing::QueueViewerServices>(viewer_runtime.executor(), kuyruk::KuyrukSureleri{}));
}

// Sends the upload once the host allows the file browser and waits for the
// item's end: the seconds between, negative when it failed.
double upload_once_allowed(viewer::ViewerHandle& handle, const fs::path& source, const fs::path& host_root,
                           std::string& failure) {
    std::optional<Clock::time_point> started;
    double seconds = -1;
    while (seconds < 0 && failure.empty()) {
        auto event = handle.events.recv_for(5min);
        if (!event) {
            failure = "the session went quiet";
            break;
        }
        if (const auto* allowed = std::get_if<ve::FileBrowseAllowed>(&*event);
            allowed && allowed->allowed && !started) {
            started = Clock::now();
            viewer::send_viewer_command(handle.commands, viewer::viewer_command::Queue{kuyruk::komut::Gonder{
                                                             {source.string()}, host_root.string()}});
        } else if (const auto* snapshot = std::get_if<ve::QueueSnapshot>(&*event);
                   snapshot && !snapshot->snapshot.ogeler.empty()) {
            const auto& item = snapshot->snapshot.ogeler.front();
            if (item.durum == kuyruk::OgeDurumu::Bitti)
                seconds = std::chrono::duration<double>(Clock::now() - *started).count();
            if (item.durum == kuyruk::OgeDurumu::Hata) failure = item.mesaj;
        } else if (const auto* ended = std::get_if<ve::Ended>(&*event)) {
            failure = ended->text;
        }
    }
    return seconds;
}

// The seconds from the command to the item's end; negative when it failed.
double upload_seconds(const config::DataDir& home, const fs::path& source, const fs::path& host_root,
                      std::string& failure) {
    testing::ScriptedScreen screen;
    auto host_runtime = std::make_unique<rt::Runtime>();
    rt::Runtime viewer_runtime;
    auto host = host::start_host(host_runtime->executor(),
                                 std::make_shared<config::ConfigPublisher>(home, host_settings(host_root)),
                                 host_parts(screen, host_runtime));
    if (!host) {
        failure = host.error().full_text();
        return -1;
    }
    while (host->control.direct_port() == 0) std::this_thread::sleep_for(10ms);
    auto handle = connect_viewer(viewer_runtime, home, host->control.direct_port());
    const double seconds = upload_once_allowed(handle, source, host_root, failure);
    viewer::send_viewer_command(handle.commands, viewer::viewer_command::Disconnect{});
    std::this_thread::sleep_for(500ms);
    viewer_runtime.shutdown();
    host_runtime->shutdown();
    return seconds;
}

void file_transfer(benchmark::State& state) {
    const testing::TempDir folder("norvale-aktarim");
    // Settings, keys and known devices of both ends in the benchmark's folder.
    const config::DataDir home(folder.path() / "home");
    const fs::path source = folder.path() / "kaynak.bin";
    const fs::path host_root = folder.path() / "kok";
    fs::create_directories(host_root);
    write_source(source);
    for (auto _ : state) {
        const fs::path copy = folder.path() / "kopya.bin";
        const double cp = timed("/usr/bin/cp", {source.string(), copy.string()});
        const double sha = timed("/usr/bin/sha256sum", {copy.string()});
        fs::remove(copy);
        if (cp < 0 || sha < 0) return state.SkipWithError("cp or sha256sum failed");
        std::string failure;
        const double stream_cpu_before = cpu_seconds();
        const double stream = quic_stream_seconds(failure);
        if (stream < 0) return state.SkipWithError(failure.c_str());
        const double session_cpu_before = cpu_seconds();
        const double ours = upload_seconds(home, source, host_root, failure);
        if (ours < 0) return state.SkipWithError(failure.c_str());
        const double gib = static_cast<double>(file_size) / (1 << 30);
        // Both ends together: on a busy machine the CPU a byte costs decides the speed.
        state.counters["session_cpu_s_per_GiB"] = (cpu_seconds() - session_cpu_before) / gib;
        state.counters["quic_stream_cpu_s_per_GiB"] = (session_cpu_before - stream_cpu_before) / gib;
        fs::remove(host_root / "kaynak.bin");
        const double mib = static_cast<double>(file_size) / (1 << 20);
        state.SetIterationTime(ours);
        state.counters["session_MiB_per_s"] = mib / ours;
        state.counters["cp_sha256sum_MiB_per_s"] = mib / (cp + sha);
        state.counters["quic_stream_MiB_per_s"] = mib / stream;
        state.counters["of_cp_sha256sum"] = (cp + sha) / ours;
        state.counters["of_cp_sha256sum_goal"] = goal_of_cp_sha256sum;
        state.counters["of_quic_stream"] = stream / ours;
        state.counters["of_quic_stream_goal"] = goal_of_quic_stream;
    }
}
BENCHMARK(file_transfer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
