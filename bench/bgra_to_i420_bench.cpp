// BGRA → I420 at 1080p and 2160p: every path of ours beside libyuv's
// ARGBToI420 (single-threaded, its own SIMD) in the same run. With the default
// threads a 1920×16 picture (two rows per band) shows what starting and
// joining the per-call workers costs on its own.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <random>

#include "core/yuv/convert.hpp"

namespace {

using norvale::yuv::SimdLevel;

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
    for (auto _ : state) {
        norvale::yuv::bgra_to_i420(source, width, height, width * 4, picture, {.threads = threads, .simd = level});
        benchmark::DoNotOptimize(picture.y.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void libyuv_argb_to_i420(benchmark::State& state) {
    const auto width = int(state.range(0)), height = int(state.range(1));
    const auto source = random_picture(width, height);
    auto picture = norvale::yuv::i420_buffer_new(unsigned(width), unsigned(height));
    for (auto _ : state) {
        libyuv::ARGBToI420(source.data(), width * 4, picture.y.data(), width, picture.u.data(), width / 2,
                           picture.v.data(), width / 2, width, height);
        benchmark::DoNotOptimize(picture.y.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({1920, 1080})->Args({3840, 2160})->UseRealTime()->Unit(benchmark::kMillisecond); }

BENCHMARK(libyuv_argb_to_i420)->Apply(sizes);
BENCHMARK_CAPTURE(ours, scalar_1_thread, SimdLevel::scalar, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, sse2_1_thread, SimdLevel::sse2, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, avx2_1_thread, SimdLevel::avx2, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours, avx2_default_threads, SimdLevel::avx2, 0)->Apply(sizes)->Args({1920, 16});

}  // namespace

BENCHMARK_MAIN();
