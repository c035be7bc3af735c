// The CPU of one frame of the kit's gallery at 1920 × 1080 (the UI pass and
// its UiFrame) beside the same for the toolkit's demo window, taking turns
// frame by frame in one run, so both see the same machine load. Both
// contexts have the theme and its fonts (the DejaVu pair when installed).
// `x_demo` is the gallery's time per frame over the demo window's (the goal
// is at most 1.0); the vertices per frame show how much each draws, since
// the UiFrame's cost grows with them, and `x_demo_per_vertex` compares the
// two times per vertex drawn.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "app/brand/brand.hpp"
#include "app/kit/gallery.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr ui_yazilim::Rect screen{0, 0, 1920, 1080};

void demo_window() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1920, 1080});
    ImGui::ShowDemoWindow();
}

// The vertices a frame draws, to show both sides draw a full screen's worth.
double vertices_of(const qel_cizici::UiFrame& frame) {
    std::size_t count = 0;
    for (const auto& primitive : frame.primitives) {
        if (const auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive)) count += mesh->vertices.size();
    }
    return static_cast<double>(count);
}

struct Pass {
    double seconds = 0;
    double vertices = 0;
    Pass operator+(const Pass& other) const { return {seconds + other.seconds, vertices + other.vertices}; }
};

// One pass of `ui` on `context`.
template <typename Ui>
Pass timed_pass(qel_cizici::UiContext& context, const Ui& ui) {
    const auto start = Clock::now();
    const qel_cizici::PassOutput output = context.run_pass({screen, {}}, 1, ui);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, vertices_of(output.frame)};
}

void BM_GalleryBesideDemoWindow(benchmark::State& state) {
    qel_cizici::UiContext gallery_context;
    norvale::kit::Ui ui{gallery_context, *norvale::brand::BRAND, norvale::kit::tema_uygula(gallery_context)};
    norvale::kit::GalleryState switches;
    const auto draw = [&] { norvale::kit::draw_gallery(ui, switches); };
    qel_cizici::UiContext demo_context;
    norvale::kit::tema_uygula(demo_context);
    for (int warm_up = 0; warm_up < 3; ++warm_up) {  // the fonts asked for are built
        timed_pass(gallery_context, draw);
        timed_pass(demo_context, demo_window);
    }
    Pass gallery;
    Pass demo;
    for (auto _ : state) {
        gallery = gallery + timed_pass(gallery_context, draw);
        demo = demo + timed_pass(demo_context, demo_window);
    }
    const auto frames = static_cast<double>(state.iterations());
    for (const auto& [name, pass] : {std::pair{"gallery", gallery}, {"demo", demo}}) {
        state.counters[std::string(name) + "_ms"] = pass.seconds / frames * 1e3;
        state.counters[std::string(name) + "_vertices"] = pass.vertices / frames;
    }
    state.counters["x_demo"] = gallery.seconds / demo.seconds;
    state.counters["x_demo_per_vertex"] = (gallery.seconds / gallery.vertices) / (demo.seconds / demo.vertices);
}
BENCHMARK(BM_GalleryBesideDemoWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
