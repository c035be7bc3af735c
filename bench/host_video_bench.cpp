// The host side of a session's video at 1920 × 1080 with the screen changing
// every frame: frames per second sent over loopback QUIC to a viewer that
// acknowledges each one, and the CPU seconds the host's threads (capture
// thread and runtime) spend per second of video. Beside it, measured in the
// same run on the same screen: the capturer driven alone, without session or
// network. Both rows carry the machine's core count.
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/numbered_desktop.hpp"
#include "core/host/video_stream.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;

// Long enough for the session's rate timer to raise a calm stream's bitrate
// from its start to its quality's maximum, the bitrate the reference uses.
constexpr auto warm_up = 6s;
constexpr auto measured = 5s;
constexpr std::uint32_t frame_rate = bench::desktop_frame_rate;

// Every frame changes a good part of the picture.
bench::NumberedDesktop& desktop() {
    static bench::NumberedDesktop screen;
    return screen;
}

// CPU seconds of one thread of this process.
double thread_cpu_seconds(const std::string& tid) {
    std::ifstream file("/proc/self/task/" + tid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

std::set<std::string> threads_named(std::string_view name) {
    std::set<std::string> tids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) tids.insert(task.path().filename());
    }
    return tids;
}

double cpu_seconds(const std::set<std::string>& tids) {
    double total = 0;
    for (const std::string& tid : tids) total += thread_cpu_seconds(tid);
    return total;
}

void report(benchmark::State& state, double frames, double cpu, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_per_s"] = cpu / seconds;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// The reference: the capturer alone on this thread, as fast as the screen
// changes, at the bitrate a calm session settles at.
void capturer_alone(benchmark::State& state) {
    if (!desktop().running()) return state.SkipWithError("no Xvfb");
    const auto monitors = platform::list_monitors();
    const std::uint32_t settled_bitrate = host::quality_bitrates(proto::Quality::Balanced).maximum;
    auto capturer = capture::start_capture(monitors.at(0), {1920, 1080, frame_rate, settled_bitrate, false});
    if (!capturer) return state.SkipWithError(capturer.error().full_text().c_str());
    const std::string self = std::to_string(::syscall(SYS_gettid));
    for (auto _ : state) {
        std::uint64_t frames = 0;
        for (const auto end = std::chrono::steady_clock::now() + warm_up; std::chrono::steady_clock::now() < end;) {
            (void)(*capturer)->next_frame(30ms);
        }
        const double cpu_before = thread_cpu_seconds(self);
        const auto started = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < started + measured) {
            auto frame = (*capturer)->next_frame(30ms);
            if (!frame) return state.SkipWithError(frame.error().full_text().c_str());
            if (*frame) ++frames;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report(state, double(frames), thread_cpu_seconds(self) - cpu_before, seconds);
    }
}

struct Received {
    std::atomic<std::uint64_t> frames{0};
};

// The viewer: reads every frame and acknowledges it at once, as its decode
// thread and the host's receive loop would.
rt::awaitable<void> read_and_acknowledge(quic::Connection viewer, std::shared_ptr<host::VideoFlowState> flow,
                                         Received& received) {
    auto stream = co_await viewer.accept_uni();
    if (!stream) co_return;
    std::array<std::uint8_t, 1> kind{};
    if (!co_await stream->read_exact(kind)) co_return;
    for (;;) {
        auto frame = co_await proto::read_video_frame(*stream);
        if (!frame) co_return;
        host::note_frame_ack(*flow, frame->header.seq);
        received.frames.fetch_add(1);
    }
}

struct HostSide {
    testing::QuicLoopback net;
    std::shared_ptr<host::VideoFlowState> flow;
};

rt::awaitable<Result<HostSide>> start_host_video(rt::Executor viewer_executor, host::VideoSlot& slot,
                                                 std::vector<platform::MonitorInfo> monitors) {
    auto net = co_await testing::connect_quic_loopback(viewer_executor);
    if (!net) co_return std::unexpected(net.error());
    auto display = std::make_shared<host::CurrentDisplay>(monitors.at(0));
    auto [messages, inbox] = rt::mpsc::unbounded<proto::HostMsg>();
    host::VideoSession session{.connection = net->host,
                               .monitors = std::move(monitors),
                               .current_display = display,
                               .messages = messages,
                               .events = rt::mpsc::unbounded<host::HostEvent>().first,
                               .input = rt::mpsc::unbounded<host::InputCommand>().first,
                               .capture_source = {}};
    co_await host::start_video({.display = 0,
                                .max_fps = frame_rate,
                                .quality = proto::Quality::Balanced,
                                .max_width = 0,
                                .show_cursor = false},
                               std::move(session), slot);
    if (!slot.flow()) co_return fail("video did not start");
    co_return HostSide{std::move(*net), slot.flow()};
}

void session_video(benchmark::State& state) {
    if (!desktop().running()) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        Received received;         // outlives the viewer's runtime, whose reader counts into it
        rt::Runtime host_runtime;  // the host's own configuration
        const std::set<std::string> host_threads = threads_named(rt::runtime_thread_name);
        rt::Runtime viewer_runtime({.worker_threads = 1, .blocking_threads = 1});
        host::VideoSlot slot;
        auto host = host_runtime.block_on(start_host_video(viewer_runtime.executor(), slot, platform::list_monitors()));
        if (!host) return state.SkipWithError(host.error().full_text().c_str());
        auto reader =
            rt::spawn(viewer_runtime.executor(), read_and_acknowledge(host->net.viewer, host->flow, received));

        std::this_thread::sleep_for(warm_up);
        const std::set<std::string> capture_thread = threads_named("norvale-capture");
        const double capture_before = cpu_seconds(capture_thread);
        const double runtime_before = cpu_seconds(host_threads);
        const std::uint64_t frames_before = received.frames;
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(measured);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double capture_cpu = cpu_seconds(capture_thread) - capture_before;
        const double runtime_cpu = cpu_seconds(host_threads) - runtime_before;
        report(state, double(received.frames - frames_before), capture_cpu + runtime_cpu, seconds);
        state.counters["capture_thread_cpu_per_s"] = capture_cpu / seconds;
        state.counters["congestion_episodes"] = host->flow->congestion_count.load();
        state.counters["Mbit_per_s_target"] = host->flow->bitrate.load() / 1e6;

        slot.stop();
        reader.abort();
    }
}

BENCHMARK(capturer_alone)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(session_video)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
