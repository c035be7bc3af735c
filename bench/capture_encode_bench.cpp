// Capture + convert + encode of a 1920 × 1080 Xvfb screen (started here) in
// steady state. Each case first runs a warm-up (the first key frame and the
// frames rate control skips after it), then paints a frame untimed and times
// the one call that captures, converts and encodes it. Every case prints fps,
// the process's CPU time per frame and the 60 fps goal; OpenH264 alone,
// encoding the same painted pictures, runs first and its fps is printed
// beside the capture cases as the reference. `skipped` counts the frames the
// encoder's rate control dropped (timed like the others).
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/capture/screen_capturer.hpp"
#include "core/capture/video_encoder.hpp"
#include "core/platform/screen_capture.hpp"
#include "core/yuv/convert.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using norvale::Result;
using norvale::capture::ScreenCapturer;

constexpr int kW = 1920, kH = 1080;
constexpr std::uint32_t kFps = 60, kBitrate = 8'000'000;
constexpr int kWarmUpFrames = 30;
constexpr int kTimedFrames = 300;

// OpenH264 alone's frames per second, from its case earlier in this run.
std::optional<double> openh264_alone_fps;

// A desktop-like picture of stripes and boxes; `moving` shifts a large block
// and recolours a band so every frame differs.
void paint_desktop(norvale::testing::ScreenPainter& painter, int frame, bool moving) {
    std::vector<xcb_rectangle_t> stripes;
    for (std::int16_t y = 0; y < kH; y += 24) stripes.push_back({0, y, kW, 12});
    painter.fill(0x3060A0, stripes);
    const int shift = moving ? (frame * 17) % 800 : 0;
    const xcb_rectangle_t boxes[] = {{std::int16_t(200 + shift), 200, 600, 400},
                                     {1200, std::int16_t(100 + shift / 2), 500, 700}};
    painter.fill(moving ? 0x101010u * std::uint32_t(frame % 15) : 0xC0C0C0u, boxes);
    painter.sync();
}

struct Screen {
    norvale::testing::XvfbServer server{"1920x1080x24"};
    std::optional<norvale::testing::ScreenPainter> painter;

    Screen() {
        if (!server.running()) return;
        painter.emplace(0x204060);
        paint_desktop(*painter, 0, false);
    }
};

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Warms up, then runs `prepare` (untimed) and `step` (timed) once per
// iteration and prints the figures. `step` gives the encoded bytes, nothing
// for a skipped frame, or an error.
template <class Prepare, class Step>
void steady_frames(benchmark::State& state, Prepare prepare, Step step) {
    int frame = 0;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        prepare(++frame);
        if (!step()) return state.SkipWithError("warm-up failed");
    }
    double wall = 0, cpu = 0;
    std::size_t bytes = 0, skipped = 0;
    for (auto _ : state) {
        prepare(++frame);
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        const Result<std::optional<std::size_t>> encoded = step();
        cpu += process_cpu_seconds() - cpu_start;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_start;
        wall += elapsed.count();
        state.SetIterationTime(elapsed.count());
        if (!encoded) return state.SkipWithError("encode failed");
        if (*encoded) bytes += **encoded;
        else ++skipped;
    }
    const auto frames = double(state.iterations());
    state.counters["fps"] = frames / wall;
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / frames;
    state.counters["skipped"] = double(skipped);
    state.counters["kB_per_frame"] = double(bytes) / 1024.0 / (frames - double(skipped));
    state.counters["goal_fps"] = kFps;
    if (openh264_alone_fps) state.counters["openh264_alone_fps"] = *openh264_alone_fps;
}

// The encoder the capturers use, fed the painted screen already in I420.
void openh264_alone(benchmark::State& state) {
    Screen screen;
    auto copier = norvale::platform::open_screen_copier(0, 0, kW, kH);
    auto encoder = norvale::capture::VideoEncoder::create(kW, kH, kFps, kBitrate);
    if (!screen.painter || !copier || !encoder) return state.SkipWithError("no screen or encoder");
    std::vector<std::uint8_t> bits(std::size_t{kW} * kH * 4);
    auto picture = norvale::yuv::i420_buffer_new(kW, kH);
    auto prepare = [&](int frame) {
        paint_desktop(*screen.painter, frame, true);
        if (!(*copier)->copy(bits)) state.SkipWithError("copy failed");
        norvale::yuv::bgra_to_i420(bits, kW, kH, kW * 4, picture);
    };
    steady_frames(state, prepare, [&]() -> Result<std::optional<std::size_t>> {
        auto encoded = encoder->encode(picture);
        if (!encoded) return norvale::fail(encoded.error());
        return *encoded ? std::optional{(**encoded).bytes.size()} : std::nullopt;
    });
    openh264_alone_fps = state.counters["fps"];
}

std::unique_ptr<ScreenCapturer> start(bool plain_copy) {
    if (plain_copy) ::setenv("NORVALE_FORCE_GDI", "", 1);
    auto started = norvale::capture::start_capture(norvale::platform::list_monitors().at(0),
                                                   {kW, kH, kFps, kBitrate, true});
    ::unsetenv("NORVALE_FORCE_GDI");
    return started ? std::move(*started) : nullptr;
}

// One capture call per painted frame; its time-out only needs to outlast the
// wait for the damage event and the plain copy's 60 fps pacing.
void capture_encode(benchmark::State& state, bool moving, bool plain_copy) {
    Screen screen;
    auto capturer = screen.painter ? start(plain_copy) : nullptr;
    if (!capturer) return state.SkipWithError("no capturer");
    steady_frames(state, [&](int frame) { paint_desktop(*screen.painter, frame, moving); },
                  [&]() -> Result<std::optional<std::size_t>> {
                      auto encoded = capturer->next_frame(100ms);
                      if (!encoded) return norvale::fail(encoded.error());
                      return *encoded ? std::optional{(**encoded).data.size()} : std::nullopt;
                  });
}

// A screen that does not change: after the first frames every call finds no
// damage and returns at once, so this is the whole cost of watching.
void idle_call(benchmark::State& state) {
    Screen screen;
    auto capturer = screen.painter ? start(false) : nullptr;
    if (!capturer) return state.SkipWithError("no capturer");
    for (int i = 0; i < 200; ++i) (void)capturer->next_frame(0ms);  // first frame, re-send, refreshes
    for (auto _ : state) benchmark::DoNotOptimize(capturer->next_frame(0ms));
}

void frames(benchmark::internal::Benchmark* b) {
    b->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(openh264_alone)->Apply(frames);  // first: the reference for the others
BENCHMARK_CAPTURE(capture_encode, duplication_changing, true, false)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, plain_copy_changing, true, true)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, duplication_static, false, false)->Apply(frames);
BENCHMARK(idle_call)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
