// Capture + convert + encode of a 1920 × 1080 Xvfb screen (started here), for
// a screen repainted with the same picture every frame and for one that
// changes every frame; plus the cost of a call when nothing changes at all.
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/capture/screen_capturer.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using norvale::capture::ScreenCapturer;

constexpr int kW = 1920, kH = 1080;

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

struct Session {
    norvale::testing::XvfbServer server{"1920x1080x24"};
    std::optional<norvale::testing::ScreenPainter> painter;
    std::unique_ptr<ScreenCapturer> capturer;

    explicit Session(bool force_plain_copy) {
        if (!server.running()) return;
        painter.emplace(0x204060);
        paint_desktop(*painter, 0, false);
        if (force_plain_copy) ::setenv("NORVALE_FORCE_GDI", "", 1);
        auto started = norvale::capture::start_capture(norvale::platform::list_monitors().at(0),
                                                       {kW, kH, 60, 8'000'000, true});
        ::unsetenv("NORVALE_FORCE_GDI");
        if (started) capturer = std::move(*started);
    }
};

void capture_encode(benchmark::State& state, bool moving, bool plain_copy) {
    Session session(plain_copy);
    if (!session.capturer) {
        state.SkipWithError("no capturer");
        return;
    }
    int frame = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        paint_desktop(*session.painter, ++frame, moving);
        for (int tries = 0; tries < 100; ++tries) {
            auto encoded = session.capturer->next_frame(30ms);
            if (!encoded) {
                state.SkipWithError("capture failed");
                return;
            }
            if (encoded->has_value()) {
                bytes += (**encoded).data.size();
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kB_per_frame"] = double(bytes) / 1024.0 / double(state.iterations());
}

// A screen that does not change: after the first frames every call finds no
// damage and returns at once, so this is the whole cost of watching.
void idle_call(benchmark::State& state) {
    Session session(false);
    if (!session.capturer) {
        state.SkipWithError("no capturer");
        return;
    }
    for (int i = 0; i < 200; ++i) (void)session.capturer->next_frame(0ms);  // first frame, re-send, refreshes
    for (auto _ : state) benchmark::DoNotOptimize(session.capturer->next_frame(0ms));
}

BENCHMARK_CAPTURE(capture_encode, duplication_static, false, false)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(capture_encode, duplication_changing, true, false)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(capture_encode, plain_copy_changing, true, true)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(idle_call)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
