// Capture + convert + encode of a 1920 × 1080 Xvfb screen (started here) in
// steady state, for three kinds of change: a screen that changes everywhere
// every frame, typing in an editor (a few characters appear each frame on an
// otherwise still page of text) and scrolling that page (its text moves up
// two lines each frame). Each case first runs a warm-up (the first key frame
// and the frames rate control skips after it), then paints a frame untimed
// and times the one call that captures, converts and encodes it. Every case
// prints fps, the process's CPU time per frame and the 60 fps goal; OpenH264
// alone, encoding the same painted pictures, runs first for each kind and its
// fps is printed beside the capture cases of that kind as the reference.
// `skipped` counts the calls that sent nothing (timed like the others): frames
// the encoder's rate control dropped, and on the static screen, which paints
// the same picture again, every frame, since its rows compare equal. The
// capture cases split the time of a sent frame into `encode_ms_per_frame`
// (the capturer's own measure: pointer drawing, conversion and OpenH264) and
// `capture_ms_per_frame` (the rest: waiting for the change and copying it).
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "core/capture/screen_capturer.hpp"
#include "core/capture/video_encoder.hpp"
#include "core/platform/screen_capture.hpp"
#include "core/yuv/convert.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using norvale::Result;
using norvale::capture::ScreenCapturer;
using norvale::testing::ScreenPainter;

constexpr int kW = 1920, kH = 1080;
constexpr std::uint32_t kFps = 60, kBitrate = 8'000'000;
constexpr int kWarmUpFrames = 30;
constexpr int kTimedFrames = 300;

enum class Scene { changing, still, typing, scrolling };

// OpenH264 alone's frames per second for each scene, from its case earlier
// in this run.
std::map<Scene, double> openh264_alone_fps;

// A desktop-like picture of stripes and boxes; `moving` shifts a large block
// and recolours a band so every frame differs.
void paint_desktop(ScreenPainter& painter, int frame, bool moving) {
    std::vector<xcb_rectangle_t> stripes;
    for (std::int16_t y = 0; y < kH; y += 24) stripes.push_back({0, y, kW, 12});
    painter.fill(0x3060A0, stripes);
    const int shift = moving ? (frame * 17) % 800 : 0;
    const xcb_rectangle_t boxes[] = {{std::int16_t(200 + shift), 200, 600, 400},
                                     {1200, std::int16_t(100 + shift / 2), 500, 700}};
    painter.fill(moving ? 0x101010u * std::uint32_t(frame % 15) : 0xC0C0C0u, boxes);
}

// The editor: lines of 20 pixels on a white page, each line of glyphs drawn as
// narrow bars of varying height with word gaps, all following from the
// line's number, so a scrolled page shows the same lines higher up.
constexpr int kLineHeight = 20, kGlyphWidth = 9, kLeftMargin = 40;
constexpr int kScrollLinesPerFrame = 2;

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// The bar of glyph `column` on line `line` at the top of `top`, or none for a
// space.
std::optional<xcb_rectangle_t> glyph(int line, int column, int top) {
    const std::uint32_t h = mix(std::uint32_t(line), std::uint32_t(column));
    if (h % 6 == 0) return std::nullopt;  // a word gap
    const int tall = h & 8 ? 14 : 10;
    return xcb_rectangle_t{std::int16_t(kLeftMargin + column * kGlyphWidth), std::int16_t(top + 16 - tall),
                           std::uint16_t(kGlyphWidth - 2 - (h & 1)), std::uint16_t(tall)};
}

constexpr int kColumns = (kW - 2 * kLeftMargin) / kGlyphWidth;

int line_length(int line) { return int(mix(std::uint32_t(line), 0xFFFFu) % kColumns); }

// The page scrolled down to `first_line`: the whole screen repainted.
void paint_page(ScreenPainter& painter, int first_line) {
    const xcb_rectangle_t page{0, 0, kW, kH};
    painter.fill(0xFFFFFF, {&page, 1});
    std::vector<xcb_rectangle_t> bars;
    for (int row = 0; row * kLineHeight < kH; ++row) {
        const int line = first_line + row;
        for (int column = 0; column < line_length(line); ++column) {
            if (auto bar = glyph(line, column, row * kLineHeight)) bars.push_back(*bar);
        }
    }
    painter.fill(0x202020, bars);
}

// Typing on the still page: frame `frame` adds the next three glyphs of an
// empty area at the lower half of the page and moves the caret behind them.
constexpr int kGlyphsPerFrame = 3;
constexpr int kTypingFirstRow = 30, kTypingRows = 20;

void paint_typing(ScreenPainter& painter, int frame) {
    const int typed = (frame * kGlyphsPerFrame) % (kColumns * kTypingRows);
    if (typed < kGlyphsPerFrame) {  // a new round starts on an empty area
        const xcb_rectangle_t area{0, kTypingFirstRow * kLineHeight, kW, kTypingRows * kLineHeight};
        painter.fill(0xFFFFFF, {&area, 1});
    }
    std::vector<xcb_rectangle_t> bars;
    for (int i = 0; i < kGlyphsPerFrame; ++i) {
        const int at = typed + i;
        const int row = kTypingFirstRow + at / kColumns;
        if (auto bar = glyph(row, at % kColumns, row * kLineHeight)) bars.push_back(*bar);
    }
    // The caret was after the previous glyphs, where the new ones now are.
    const int next = typed + kGlyphsPerFrame;
    const int caret_row = kTypingFirstRow + next / kColumns;
    const xcb_rectangle_t old_caret{std::int16_t(kLeftMargin + typed % kColumns * kGlyphWidth - 2),
                                    std::int16_t((kTypingFirstRow + typed / kColumns) * kLineHeight), 1, 18};
    painter.fill(0xFFFFFF, {&old_caret, 1});
    painter.fill(0x202020, bars);
    const xcb_rectangle_t caret{std::int16_t(kLeftMargin + next % kColumns * kGlyphWidth - 2),
                                std::int16_t(caret_row * kLineHeight), 1, 18};
    painter.fill(0x000000, {&caret, 1});
}

// Frame `frame` of a scene, waited for until the server has drawn it.
void paint(ScreenPainter& painter, Scene scene, int frame) {
    switch (scene) {
        case Scene::changing: paint_desktop(painter, frame, true); break;
        case Scene::still: paint_desktop(painter, frame, false); break;
        case Scene::typing: paint_typing(painter, frame); break;
        case Scene::scrolling: paint_page(painter, frame * kScrollLinesPerFrame); break;
    }
    painter.sync();
}

struct Screen {
    norvale::testing::XvfbServer server{"1920x1080x24"};
    std::optional<ScreenPainter> painter;

    explicit Screen(Scene scene) {
        if (!server.running()) return;
        painter.emplace(0x204060);
        if (scene == Scene::typing || scene == Scene::scrolling) {
            paint_page(*painter, 0);
        } else {
            paint_desktop(*painter, 0, false);
        }
        painter->sync();
    }
};

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What one timed step sent: its bytes and, from a capturer, how long it took
// to convert and encode them.
struct Sent {
    std::size_t bytes = 0;
    std::optional<double> encode_seconds;
};

// Warms up, then runs `prepare` (untimed) and `step` (timed) once per
// iteration and prints the figures. `step` gives what was sent, nothing for
// a skipped frame, or an error.
template <class Prepare, class Step>
void steady_frames(benchmark::State& state, Scene scene, Prepare prepare, Step step) {
    int frame = 0;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        prepare(++frame);
        if (!step()) return state.SkipWithError("warm-up failed");
    }
    double wall = 0, cpu = 0, sent_wall = 0, encode = 0;
    std::size_t bytes = 0, skipped = 0;
    bool split = false;
    for (auto _ : state) {
        prepare(++frame);
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        const Result<std::optional<Sent>> sent = step();
        cpu += process_cpu_seconds() - cpu_start;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_start;
        wall += elapsed.count();
        state.SetIterationTime(elapsed.count());
        if (!sent) return state.SkipWithError("encode failed");
        if (!*sent) {
            ++skipped;
            continue;
        }
        bytes += (*sent)->bytes;
        if ((*sent)->encode_seconds) {
            split = true;
            sent_wall += elapsed.count();
            encode += *(*sent)->encode_seconds;
        }
    }
    const auto frames = double(state.iterations());
    const double sent_frames = frames - double(skipped);
    state.counters["fps"] = frames / wall;
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / frames;
    state.counters["skipped"] = double(skipped);
    state.counters["kB_per_frame"] = double(bytes) / 1024.0 / sent_frames;
    state.counters["goal_fps"] = kFps;
    if (split && sent_frames > 0) {
        state.counters["encode_ms_per_frame"] = encode * 1e3 / sent_frames;
        state.counters["capture_ms_per_frame"] = (sent_wall - encode) * 1e3 / sent_frames;
    }
    if (auto alone = openh264_alone_fps.find(scene); alone != openh264_alone_fps.end()) {
        state.counters["openh264_alone_fps"] = alone->second;
    }
}

// The encoder the capturers use, fed the painted screen already in I420.
void openh264_alone(benchmark::State& state, Scene scene) {
    Screen screen(scene);
    auto copier = norvale::platform::open_screen_copier(0, 0, kW, kH);
    auto encoder = norvale::capture::VideoEncoder::create(kW, kH, kFps, kBitrate);
    if (!screen.painter || !copier || !encoder) return state.SkipWithError("no screen or encoder");
    std::vector<std::uint8_t> bits(std::size_t{kW} * kH * 4);
    auto picture = norvale::yuv::i420_buffer_new(kW, kH);
    auto prepare = [&](int frame) {
        paint(*screen.painter, scene, frame);
        if (!(*copier)->copy(bits)) state.SkipWithError("copy failed");
        norvale::yuv::bgra_to_i420(bits, kW, kH, kW * 4, picture);
    };
    steady_frames(state, scene, prepare, [&]() -> Result<std::optional<Sent>> {
        auto encoded = encoder->encode(picture);
        if (!encoded) return norvale::fail(encoded.error());
        if (!*encoded) return std::optional<Sent>{};
        return std::optional{Sent{(**encoded).bytes.size(), std::nullopt}};
    });
    openh264_alone_fps[scene] = state.counters["fps"];
}

std::unique_ptr<ScreenCapturer> start(bool plain_copy) {
    if (plain_copy) ::setenv("NORVALE_FORCE_GDI", "", 1);
    auto started =
        norvale::capture::start_capture(norvale::platform::list_monitors().at(0), {kW, kH, kFps, kBitrate, true});
    ::unsetenv("NORVALE_FORCE_GDI");
    return started ? std::move(*started) : nullptr;
}

// One capture call per painted frame; its time-out only needs to outlast the
// wait for the damage event and the plain copy's 60 fps pacing.
void capture_encode(benchmark::State& state, Scene scene, bool plain_copy) {
    Screen screen(scene);
    auto capturer = screen.painter ? start(plain_copy) : nullptr;
    if (!capturer) return state.SkipWithError("no capturer");
    // The alone reference of a still screen is the changing one's: the
    // encoder alone has nothing to skip there.
    steady_frames(
        state, scene == Scene::still ? Scene::changing : scene,
        [&](int frame) { paint(*screen.painter, scene, frame); },
        [&]() -> Result<std::optional<Sent>> {
            auto encoded = capturer->next_frame(100ms);
            if (!encoded) return norvale::fail(encoded.error());
            if (!*encoded) return std::optional<Sent>{};
            return std::optional{Sent{(**encoded).data.size(), (**encoded).encode_us * 1e-6}};
        });
}

// A screen that does not change: after the first frames every call finds no
// damage and returns at once, so this is the whole cost of watching.
void idle_call(benchmark::State& state) {
    Screen screen(Scene::still);
    auto capturer = screen.painter ? start(false) : nullptr;
    if (!capturer) return state.SkipWithError("no capturer");
    for (int i = 0; i < 200; ++i) (void)capturer->next_frame(0ms);  // first frame, re-send, refreshes
    for (auto _ : state) benchmark::DoNotOptimize(capturer->next_frame(0ms));
}

void frames(benchmark::internal::Benchmark* b) {
    b->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Each scene's reference runs before its capture cases.
BENCHMARK_CAPTURE(openh264_alone, changing, Scene::changing)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, duplication_changing, Scene::changing, false)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, plain_copy_changing, Scene::changing, true)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, duplication_static, Scene::still, false)->Apply(frames);
BENCHMARK_CAPTURE(openh264_alone, typing, Scene::typing)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, duplication_typing, Scene::typing, false)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, plain_copy_typing, Scene::typing, true)->Apply(frames);
BENCHMARK_CAPTURE(openh264_alone, scrolling, Scene::scrolling)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, duplication_scrolling, Scene::scrolling, false)->Apply(frames);
BENCHMARK_CAPTURE(capture_encode, plain_copy_scrolling, Scene::scrolling, true)->Apply(frames);
BENCHMARK(idle_call)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
