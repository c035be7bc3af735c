// The software rasterizer's serial paint of three recorded 1920 × 1080
// frames (the toolkit's demo window, the stress scene, one image over the
// whole window) beside Mesa's llvmpipe drawing the same draw data through
// ImGui's OpenGL 3 backend (cleared, drawn, glFinish), in the same run.
// llvmpipe runs in a program of its own on a private X server, with as many
// threads (LP_NUM_THREADS) as the rasterizer's pool has. Informational: the
// goals belong to the tiled parallel painter.
#include <benchmark/benchmark.h>

#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "bench/percentile.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/tests/comparison_scenes.hpp"
#include "tests/support/program.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using ui_yazilim::testing::ComparisonScene;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int repeats = 40;

std::vector<double> rasterizer_times(ComparisonScene scene) {
    const auto recorded = ui_yazilim::testing::scene_frame(scene, 1, width, height);
    if (!recorded) return {};
    ui_yazilim::MeshRasterizer r(true, {.parallel = false, .draw = {}, .simd_level = std::nullopt});
    std::vector<std::uint32_t> target(std::size_t{width} * height);
    const auto view = ui_yazilim::TargetView::of(target.data(), target.size(), width, height);
    r.apply_textures_delta(recorded->textures);
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::fill(target.begin(), target.end(), 0x001E2832U);  // the renderer's background fill
        r.paint(view, recorded->frame.primitives, {}, recorded->frame.pixels_per_point);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

std::vector<double> llvmpipe_times(const char* scene) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ui_yazilim_bench_" + std::to_string(::getpid()) + ".rgba");
    const auto result = norvale::testing::run_program(
        UI_YAZILIM_GL_REFERENCE,
        {scene, "1", std::to_string(width), std::to_string(height), out.string(), std::to_string(repeats)},
        {{"LIBGL_ALWAYS_SOFTWARE", "1"},
         {"GALLIUM_DRIVER", "llvmpipe"},
         {"LP_NUM_THREADS", std::to_string(tbb::info::default_concurrency())}});
    std::filesystem::remove(out);
    std::vector<double> times;
    std::istringstream lines(result.out);
    for (double ms = 0; lines >> ms;) times.push_back(ms);
    return times;
}

void serial_paint_beside_llvmpipe(benchmark::State& state, ComparisonScene scene, const char* name) {
    const norvale::testing::XvfbServer xvfb("1920x1080x24");
    if (!xvfb.running()) return state.SkipWithError("no Xvfb");
    std::vector<double> ours;
    std::vector<double> mesa;
    for (auto _ : state) {
        ours = rasterizer_times(scene);
        mesa = llvmpipe_times(name);
        // The time column: the rasterizer's frames together.
        double total_ms = 0;
        for (const double ms : ours) total_ms += ms;
        state.SetIterationTime(total_ms / 1000);
    }
    if (ours.empty() || mesa.empty()) return state.SkipWithError("no font or no llvmpipe");
    using norvale::bench::percentile;
    state.counters["p50_ms"] = percentile(ours, 0.50);
    state.counters["p95_ms"] = percentile(ours, 0.95);
    state.counters["llvmpipe_p50_ms"] = percentile(mesa, 0.50);
    state.counters["llvmpipe_p95_ms"] = percentile(mesa, 0.95);
    state.counters["ratio_p50"] = percentile(ours, 0.50) / percentile(mesa, 0.50);
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["pool"] = tbb::info::default_concurrency();
    state.counters["simd_level"] = static_cast<double>(ui_yazilim::simd_level_for(ui_yazilim::cpu_features()));
}

BENCHMARK_CAPTURE(serial_paint_beside_llvmpipe, demo, ComparisonScene::demo, "demo")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serial_paint_beside_llvmpipe, stress, ComparisonScene::stress, "stress")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serial_paint_beside_llvmpipe, full_window_image, ComparisonScene::image, "image")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
