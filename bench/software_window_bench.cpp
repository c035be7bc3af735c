// The software window's whole painting path (the buffer filled, the frame
// rasterized, the buffer shown through SDL's window surface, MIT-SHM on
// X11) beside our OpenGL painter under Mesa's llvmpipe (the frame drawn,
// swapped and waited for with glFinish), on the same 1920 × 1080 frames of
// the widget kit's gallery, taking turns frame by frame in one run on an
// Xvfb started here, the two windows side by side so neither covers the
// other. Two cases: frames whose every shape moved (a full repaint: the
// software path keeps no tile of the last frame) and frames that differ in
// one widget (a switch that flips each frame). `x_llvmpipe` is
// the software path's time per frame over llvmpipe's; the goal is at most
// 1.0; `software_present_ms` is the part spent showing the buffer. The
// rasterizer's own share is bench/raster_bench's to measure.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <variant>

#include "app/brand/brand.hpp"
#include "app/kit/gallery.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/opengl/painter.hpp"
#include "qel-cizici/yazilim/boyaci.hpp"
#include "tests/support/xvfb.hpp"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// Painted in turns with `frame`, every shape of it is drawn anew.
qel_cizici::UiFrame moved_a_point_right(qel_cizici::UiFrame frame) {
    for (auto& primitive : frame.primitives) {
        primitive.clip.min_x += 1;
        primitive.clip.max_x += 1;
        if (auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive)) {
            for (auto& vertex : mesh->vertices) vertex.x += 1;
        }
    }
    return frame;
}
constexpr ui_yazilim::Rect screen{0, 0, width, height};

using Clock = std::chrono::steady_clock;

struct Windows {
    norvale::testing::XvfbServer xvfb{"3840x1080x24"};
    SDL_Window* software_window = nullptr;
    SDL_Window* gl_window = nullptr;
    std::unique_ptr<qel_cizici::YazilimBoyaci> software;
    std::unique_ptr<qel_cizici::GlPainter> gl;
    void (*finish)() = nullptr;
    // The gallery with its first switch off and on, the atlas uploaded.
    // The gallery with its switch off and on, and the first moved a point
    // to the right.
    std::array<qel_cizici::UiFrame, 3> frames;

    Windows() {
        SDL_Init(SDL_INIT_VIDEO);
        software_window = SDL_CreateWindow("yazilim", 0, 0, width, height, SDL_WINDOW_SHOWN);
        qel_cizici::set_gl_window_attributes();
        gl_window = SDL_CreateWindow("opengl", width, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (software_window == nullptr || gl_window == nullptr) return;
        auto made_software = qel_cizici::YazilimBoyaci::create(*software_window);
        auto made_gl = qel_cizici::GlPainter::create(*gl_window, {});
        if (!made_software || !made_gl) return;
        software = std::move(*made_software);
        gl = std::move(*made_gl);
        std::printf("%s\n", gl->description().c_str());
        SDL_GL_SetSwapInterval(0);
        finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        record();
    }
    ~Windows() {
        software.reset();
        gl.reset();
        if (software_window != nullptr) SDL_DestroyWindow(software_window);
        if (gl_window != nullptr) SDL_DestroyWindow(gl_window);
        SDL_Quit();
    }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;
    bool ready() const { return software != nullptr && gl != nullptr; }

    // The first passes build the fonts and settle the layout; both painters
    // take their textures then, so the timed frames change none.
    void record() {
        qel_cizici::UiContext context;
        norvale::kit::Ui ui{context, *norvale::brand::BRAND, norvale::kit::tema_uygula(context)};
        norvale::kit::GalleryState switches;
        for (int pass = 0; pass < 5; ++pass) {
            switches.first_switch = pass % 2 == 1;
            auto frame = context.run_pass({screen, {}}, 1, [&] { norvale::kit::draw_gallery(ui, switches); }).frame;
            software->paint(frame);
            gl->paint(frame);
            frame.textures_delta = {};
            frames[static_cast<std::size_t>(pass % 2)] = std::move(frame);
        }
        frames[2] = moved_a_point_right(frames[0]);
    }
};

Windows& windows() {
    static Windows shared;
    return shared;
}

template <class Paint>
double frame_ms(Paint paint) {
    const auto start = Clock::now();
    paint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Paints the frames `first` and `second` in turns through both painters.
void painters_take_turns(benchmark::State& state, std::size_t first, std::size_t second) {
    auto& w = windows();
    if (!w.ready()) return state.SkipWithError("no windows");
    double software_paint_ms = 0;
    double software_present_ms = 0;
    double gl_ms = 0;
    std::size_t next = first;
    for (auto _ : state) {
        const auto& frame = w.frames[next];
        next = next == first ? second : first;
        software_paint_ms += frame_ms([&] { w.software->paint(frame); });
        software_present_ms += frame_ms([&] { w.software->present(); });
        gl_ms += frame_ms([&] {
            w.gl->paint(frame);
            w.gl->present();
            w.finish();
        });
    }
    const auto frames = static_cast<double>(state.iterations());
    const double software_ms = software_paint_ms + software_present_ms;
    state.counters["software_ms"] = software_ms / frames;
    state.counters["software_present_ms"] = software_present_ms / frames;
    state.counters["llvmpipe_ms"] = gl_ms / frames;
    state.counters["x_llvmpipe"] = software_ms / gl_ms;
}

void BM_FullRepaint(benchmark::State& state) { painters_take_turns(state, 0, 2); }
void BM_OneWidgetChanges(benchmark::State& state) { painters_take_turns(state, 0, 1); }

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OneWidgetChanges)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
