// Capture + convert + encode of a 1920 × 1080 Xvfb screen (started here), for
// a screen repainted with the same picture every frame and for one that
// changes every frame; plus the cost of a call when nothing changes at all.
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/capture/screen_capturer.hpp"
#include "core/platform/linux/display/tests/xvfb_server.hpp"

namespace {

using namespace std::chrono_literals;
using norvale::capture::ScreenCapturer;

constexpr int kW = 1920, kH = 1080;

class Painter {
public:
    Painter() : c_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x204060, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kW, kH, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        paint(0, false);
    }
    ~Painter() { xcb_disconnect(c_); }

    // A desktop-like picture of stripes and boxes; `moving` shifts a large
    // block and recolours a band so every frame differs.
    void paint(int frame, bool moving) {
        std::vector<xcb_rectangle_t> stripes;
        for (std::int16_t y = 0; y < kH; y += 24) stripes.push_back({0, y, kW, 12});
        fill(0x3060A0, stripes);
        const int shift = moving ? (frame * 17) % 800 : 0;
        fill(moving ? 0x101010u * std::uint32_t(frame % 15) : 0xC0C0C0u,
             {{std::int16_t(200 + shift), 200, 600, 400}, {1200, std::int16_t(100 + shift / 2), 500, 700}});
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    void fill(std::uint32_t rgb, const std::vector<xcb_rectangle_t>& rects) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_poly_fill_rectangle(c_, window_, gc_, static_cast<std::uint32_t>(rects.size()), rects.data());
    }
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

struct Session {
    norvale::testing::XvfbServer server{"1920x1080x24"};
    std::optional<Painter> painter;
    std::unique_ptr<ScreenCapturer> capturer;

    explicit Session(bool force_plain_copy) {
        if (!server.running()) return;
        painter.emplace();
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
        session.painter->paint(++frame, moving);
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
