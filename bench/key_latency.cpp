// Key-to-host latency on loopback: xdotool presses a key on the viewer's
// screen V, where the viewer window (the built program) holds the keyboard,
// and a recording client covering the host's screen H sees the KeyPress the
// host (in this process, direct port, production session runner, X11
// injection) made of it. The reference, in the same run and taking turns
// with it, is xdotool pressing the key on H directly, so that starting
// xdotool and the recorder's own wake-up weigh on both alike. Each figure
// is printed beside its reference; the goal is at most 8 ms added at p50
// and 25 ms at p99.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/direct_session.hpp"
#include "bench/percentile.hpp"
#include "rt/runtime.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;

constexpr int samples = 80;
constexpr auto settle = 8s;
constexpr auto between_presses = 40ms;
constexpr auto lost_after = 2s;
constexpr std::uint32_t key_a = 0x61;
constexpr double goal_added_p50_ms = 8;
constexpr double goal_added_p99_ms = 25;

// The viewer's screen first, so that the host's, made after it, is
// $DISPLAY for the host and the recorder in this process.
struct Screens {
    testing::XvfbServer viewer_screen{"2560x1440x24"};
    testing::XvfbServer host_screen{"1920x1080x24"};
};

std::size_t presses_of(const testing::ScreenPainter& recorder, std::uint32_t keysym) {
    const auto recorded = recorder.recorded();
    return static_cast<std::size_t>(
        std::ranges::count(recorded, testing::RecordedInput{testing::RecordedInput::Kind::key_press, keysym}));
}

// From just before xdotool starts on `display` to the recorder's next
// press of "a"; none when it does not come.
std::optional<double> press_to_host_ms(const testing::ScreenPainter& recorder, const std::string& display) {
    const std::size_t before = presses_of(recorder, key_a);
    const auto started = Clock::now();
    testing::ChildProgram xdotool("/usr/bin/xdotool", {"key", "a"}, {{"DISPLAY", display}});
    std::optional<double> latency;
    while (Clock::now() - started < lost_after) {
        if (presses_of(recorder, key_a) > before) {
            latency = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(100us);
    }
    (void)xdotool.wait(5s);
    return latency;
}

// The latencies of the presses made on the host's screen directly and
// through the viewer window, and how many never arrived.
struct Measured {
    std::vector<double> direct;
    std::vector<double> through;
    int lost = 0;
};

// The two ways take turns press by press, so that the machine's load weighs
// on both alike.
Measured take_turns(const testing::ScreenPainter& recorder, const std::string& host_display,
                    const std::string& viewer_display) {
    Measured measured;
    for (int n = 0; n < samples; ++n) {
        for (auto [display, into] :
             {std::pair{&host_display, &measured.direct}, std::pair{&viewer_display, &measured.through}}) {
            const auto latency = press_to_host_ms(recorder, *display);
            if (latency) {
                into->push_back(*latency);
            } else {
                ++measured.lost;
            }
            std::this_thread::sleep_for(between_presses);
        }
    }
    return measured;
}

void report(benchmark::State& state, const Measured& measured) {
    const auto& [direct, through, lost] = measured;
    for (const double p : {0.50, 0.95, 0.99}) {
        const auto name = std::to_string(static_cast<int>(p * 100));
        state.counters["direct_p" + name + "_ms"] = bench::percentile(direct, p);
        state.counters["viewer_p" + name + "_ms"] = bench::percentile(through, p);
    }
    state.counters["added_p50_ms"] = bench::percentile(through, 0.50) - bench::percentile(direct, 0.50);
    state.counters["goal_added_p50_ms"] = goal_added_p50_ms;
    state.counters["added_p99_ms"] = bench::percentile(through, 0.99) - bench::percentile(direct, 0.99);
    state.counters["goal_added_p99_ms"] = goal_added_p99_ms;
    state.counters["lost"] = lost;
}

void key_to_host_latency(benchmark::State& state) {
    Screens screens;
    if (!screens.viewer_screen.running() || !screens.host_screen.running()) return state.SkipWithError("no Xvfb");
    testing::ScreenPainter recorder(0x202020);
    recorder.record_input();
    const bench::PrivateHome home;
    const testing::TempDir window_home("norvale-tus");
    for (auto _ : state) {
        rt::Runtime host_runtime;
        auto host = bench::start_direct_host(host_runtime, home.dir());
        if (!host) return state.SkipWithError(host.error().full_text().c_str());
        const auto& viewer_display = screens.viewer_screen.display();
        auto window = bench::open_window(NORVALE_EXE, bench::direct_address(*host), viewer_display, window_home.path(),
                                         1920, 1080);
        const auto shown = bench::shown_window_of(window->pid(), viewer_display);
        if (!shown) return state.SkipWithError("the viewer window did not open");
        // The pointer over the window gives it the keyboard (no window
        // manager); then past the connection and the first-seen toast.
        (void)testing::run_program("/usr/bin/xdotool", {"mousemove", "--window", std::to_string(*shown), "960", "540"},
                                   {{"DISPLAY", viewer_display}});
        std::this_thread::sleep_for(settle);
        if (!press_to_host_ms(recorder, viewer_display)) return state.SkipWithError("no key reached the host");

        const auto measured = take_turns(recorder, screens.host_screen.display(), viewer_display);
        report(state, measured);
        window->send_signal(SIGTERM);
        (void)window->wait(15s);
    }
}

BENCHMARK(key_to_host_latency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
