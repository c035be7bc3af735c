// The overlay's processor time while three copies report at the writer's
// highest rate (8 lines a second), on each painter in the same run: the
// software painter beside our OpenGL painter on Mesa's llvmpipe, each in its
// own `norvale --dosya-uyari` on a private Xvfb. Goal: the software painter
// at most the llvmpipe figure and under 2 % of one core.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/overlay/durum.hpp"
#include "base/files.hpp"
#include "core/platform/child_process.hpp"
#include "tests/support/program.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;

constexpr auto warm_up = 3s;
constexpr auto measured = 30s;
constexpr auto line_period = 125ms;
constexpr double goal_percent_of_core = 2;

// User and system seconds the process has used so far.
std::optional<double> cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state … cmajflt
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string line_at(int tick) {
    overlay::Durum durum;
    for (std::uint64_t i = 0; i < 3; ++i) {
        const auto done = static_cast<std::uint64_t>(tick) * 1'000'000 * (i + 1);
        durum.items.push_back({i == 1, "klasor-" + std::to_string(i),
                               "klasor/alt/dosya-" + std::to_string(tick) + ".bin", done, 4'000'000'000});
    }
    return overlay::durum_line(durum);
}

bool alive(int pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Whether `pid` shows the overlay (a renderer that refuses shows a message
// box instead).
bool shows_overlay(int pid) {
    const auto found = testing::run_program(
        "/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "Uzak oturum$"});
    return found.status == 0 && !found.out.empty();
}

// Feeds `for_how_long` of lines from `tick` on; false when the overlay ended.
bool feed(platform::PipedChild& overlay, int& tick, std::chrono::nanoseconds for_how_long) {
    const auto end = Clock::now() + for_how_long;
    for (auto next = Clock::now(); next < end; next += line_period) {
        std::this_thread::sleep_until(next);
        if (!files::write_all(overlay.input.get(), line_at(tick++)) || !alive(overlay.process.id())) return false;
    }
    return true;
}

void overlay_cpu(benchmark::State& state, const char* renderer) {
    const testing::XvfbServer xvfb;
    if (!xvfb.running()) return state.SkipWithError("no Xvfb");
    ::setenv("QEL_CIZICI", renderer, 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    for (auto _ : state) {
        auto started = platform::start_with_input_pipe(NORVALE_EXE, {"--dosya-uyari"});
        if (!started) return state.SkipWithError(started.error().full_text().c_str());
        platform::PipedChild overlay = std::move(*started);
        int tick = 0;
        const bool warm = feed(overlay, tick, warm_up) && shows_overlay(overlay.process.id());
        const auto before = cpu_seconds(overlay.process.id());
        const bool fed = warm && before && feed(overlay, tick, measured);
        const auto after = cpu_seconds(overlay.process.id());
        ::kill(overlay.process.id(), SIGKILL);
        overlay.process.wait();
        if (!fed || !after) return state.SkipWithError("the overlay did not open on this renderer");
        const double per_minute = (*after - *before) * 60.0 / std::chrono::duration<double>(measured).count();
        state.SetIterationTime(std::chrono::duration<double>(measured).count());
        state.counters["cpu_s_per_min"] = per_minute;
        state.counters["percent_of_core"] = per_minute / 60.0 * 100.0;
        state.counters["goal_percent_of_core"] = goal_percent_of_core;
    }
}
BENCHMARK_CAPTURE(overlay_cpu, opengl_llvmpipe, "opengl")->UseManualTime()->Iterations(1)->Repetitions(2);
BENCHMARK_CAPTURE(overlay_cpu, yazilim, "yazilim")->UseManualTime()->Iterations(1)->Repetitions(2);

}  // namespace

BENCHMARK_MAIN();
