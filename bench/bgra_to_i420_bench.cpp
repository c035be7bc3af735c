// BGRA → I420 at 1080p and 2160p: every path of ours beside libyuv's
// ARGBToI420 (single-threaded, its own SIMD) in the same run; each of ours
// prints its time as a multiple of libyuv's (`x_libyuv`); the goal for the
// default path, which the capturers use, is at most 1. With the default
// threads a 1920×16 picture (two rows per band) shows what handing the bands
// to the workers costs on its own.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <chrono>
#include <map>
#include <random>
#include <utility>

#include "core/yuv/convert.hpp"

namespace {

using norvale::yuv::SimdLevel;
using Size = std::pair<std::int64_t, std::int64_t>;

// libyuv's seconds per picture by size, from its run earlier in this process.
std::map<Size, double> libyuv_seconds;

// Runs `convert` for every iteration and returns the seconds per picture.
template <class Convert>
double timed_loop(benchmark::State& state, Convert convert) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) convert();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations());
    return state.iterations() == 0 ? 0 : elapsed.count() / double(state.iterations());
}

std::vector<std::uint8_t> random_picture(int width, int height) {
    std::mt19937 generator(1);
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

void ours(benchmark::State& state, SimdLevel level, unsigned threads) {
    const auto width = static_cast<unsigned>(state.range(0)), height = static_cast<unsigned>(state.range(1));
    const auto source = random_picture(int(width), int(height));
    auto picture = norvale::yuv::i420_buffer_new(width, height);
    const double seconds = timed_loop(state, [&] {
        norvale::yuv::bgra_to_i420(source, width, height, width * 4, picture, {.threads = threads, .simd = level});
        benchmark::DoNotOptimize(picture.y.data());
    });
    const auto reference = libyuv_seconds.find({state.range(0), state.range(1)});
    if (reference != libyuv_seconds.end() && reference->second > 0) {
        state.counters["x_libyuv"] = seconds / reference->second;
        if (threads == 0) state.SetLabel("goal x_libyuv <= 1");
    }
}

void libyuv_argb_to_i420(benchmark::State& state) {
    const auto width = int(state.range(0)), height = int(state.range(1));
    const auto source = random_picture(width, height);
    auto picture = norvale::yuv::i420_buffer_new(unsigned(width), unsigned(height));
    libyuv_seconds[{width, height}] = timed_loop(state, [&] {
        libyuv::ARGBToI420(source.data(), width * 4, picture.y.data(), width, picture.u.data(), width / 2,
                           picture.v.data(), width / 2, width, height);
        benchmark::DoNotOptimize(picture.y.data());
    });
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(libyuv_argb_to_i420)->Apply(sizes)->Args({1920, 16});  // first: the others compare with it
BENCHMARK_CAPTURE(ours, scalar_1_thread, SimdLevel::scalar, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, sse2_1_thread, SimdLevel::sse2, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, avx2_1_thread, SimdLevel::avx2, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, avx2_default_threads, SimdLevel::avx2, 0)->Apply(sizes)->Args({1920, 16});

}  // namespace

BENCHMARK_MAIN();
