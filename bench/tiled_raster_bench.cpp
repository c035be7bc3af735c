// The software rasterizer's tiled parallel painter beside Mesa's llvmpipe
// running our OpenGL painter over the same recorded UI frames at
// 1920 × 1080, in five scenarios, each side with as many threads as the
// oneTBB pool has, with 8 (where the pool has more) and with one. llvmpipe reads LP_NUM_THREADS when its
// context is made, so it runs in a child process of this program on an
// Xvfb started here; each of its frames is drawn and waited for
// (glFinish). Ours are measured twice: painting only the changed tiles onto
// the window's kept buffer, and the window's background fill followed by a
// paint that presents every covered tile; both include, for the picture,
// the texture upload.
//
//   tiled_raster_bench              prints the table
//   tiled_raster_bench --llvmpipe   the child: one line of times per scenario
#include <SDL2/SDL.h>
#include <imgui.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/arayuz/textures.hpp"
#include "qel-cizici/opengl/painter.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "tests/support/program.hpp"
#include "tests/support/xvfb.hpp"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr ui_yazilim::Rect screen{0, 0, width, height};
constexpr int warmup_passes = 3;
constexpr int timed_frames = 40;

enum class Scenario : std::uint8_t { cold, unchanged, small_change, scrolling, picture };

struct ScenarioInfo {
    Scenario scenario;
    const char* name;
    const char* change;
    double goal;  // our time over llvmpipe's, at most
};

constexpr std::array<ScenarioInfo, 5> scenarios{{
    {Scenario::cold, "a-cold", "first frame after a resize", 0.8},
    {Scenario::unchanged, "b-unchanged", "nothing", 0.1},
    {Scenario::small_change, "c-small", "a countdown text", 0.25},
    {Scenario::scrolling, "d-scrolling", "the whole list moves", 0.8},
    {Scenario::picture, "e-picture", "a 1920x1080 image replaced", 0.8},
}};

// The main window's kind of page: a long list of devices with a button,
// two lines of text and a progress bar each, over the whole screen.
void device_list(float scroll) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({width, height});
    ImGui::Begin("cihazlar", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetScrollY(scroll);
    for (int row = 0; row < 120; ++row) {
        ImGui::PushID(row);
        ImGui::Button("Bağlan");
        ImGui::SameLine();
        ImGui::Text("Cihaz %03d  ·  192.168.%d.%d  ·  son görülme %d dk önce", row, row / 50, row % 250, row * 3);
        ImGui::SameLine(900);
        ImGui::ProgressBar(static_cast<float>(row % 10) / 10, {300, 0});
        ImGui::PopID();
    }
    ImGui::End();
}

void countdown(int frame) {
    ImGui::SetNextWindowPos({1500, 40});
    ImGui::SetNextWindowSize({320, 70});
    ImGui::Begin("onay", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Text("Bağlantı isteği: %d sn kaldı", 60 - frame % 60);
    ImGui::End();
}

ui_yazilim::Image picture_image(int which) {
    ui_yazilim::Image image{width, height, std::vector<ui_yazilim::Rgba>(std::size_t{width} * height)};
    for (std::size_t i = 0; i < image.texels.size(); ++i) {
        const auto x = static_cast<std::uint8_t>(i % width + static_cast<std::size_t>(which) * 40);
        const auto y = static_cast<std::uint8_t>(i / width);
        image.texels[i] = {x, y, static_cast<std::uint8_t>(x ^ y), 255};
    }
    return image;
}

// The frames of a scenario as the UI makes them; the picture's image is
// not kept per frame but swapped in when a frame is painted.
struct Recording {
    std::vector<qel_cizici::UiFrame> warmup;
    std::vector<qel_cizici::UiFrame> timed;
    ui_yazilim::TextureId picture;
};

Recording record(Scenario scenario) {
    qel_cizici::UiContext context;
    Recording recording;
    if (scenario == Scenario::picture) recording.picture = context.textures().add(picture_image(0), {});
    for (int pass = 0; pass < warmup_passes + timed_frames; ++pass) {
        const int frame = pass - warmup_passes;
        const auto ui = [&] {
            if (scenario == Scenario::picture)
                ImGui::GetBackgroundDrawList()->AddImage(qel_cizici::imgui_texture_id(recording.picture), {0, 0},
                                                         {width, height});
            device_list(scenario == Scenario::scrolling && frame > 0 ? static_cast<float>(frame) * 7 : 0);
            if (scenario == Scenario::small_change) countdown(frame);
        };
        qel_cizici::UiFrame made = context.run_pass({screen, {}}, 1, ui).frame;
        (pass < warmup_passes ? recording.warmup : recording.timed).push_back(std::move(made));
    }
    return recording;
}

// Paints every timed frame through `paint(frame)` and gives each one's
// milliseconds; the picture scenario's frames carry a new image each.
template <class Paint, class Untimed>
std::vector<double> timed(Recording& recording, Scenario scenario, const Paint& paint, const Untimed& before) {
    std::array<ui_yazilim::Image, 2> pictures{picture_image(1), picture_image(2)};
    std::vector<double> times;
    for (std::size_t i = 0; i < recording.timed.size(); ++i) {
        qel_cizici::UiFrame& frame = recording.timed[i];
        ui_yazilim::Image& image = pictures[i % 2];
        if (scenario == Scenario::picture)
            frame.textures_delta.set.push_back({recording.picture, {std::move(image), {}, std::nullopt}});
        before(frame);
        const auto start = std::chrono::steady_clock::now();
        paint(frame);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (scenario == Scenario::picture) {
            image = std::move(frame.textures_delta.set.back().change.image);
            frame.textures_delta.set.pop_back();
        }
    }
    return times;
}

// How our frames reach the window's buffer: filled with the background and
// painted whole, or kept and rewritten where tiles changed.
enum class Presenting : std::uint8_t { filled, kept };

std::vector<double> software_times(Scenario scenario, std::size_t threads, Presenting presenting) {
    const tbb::global_control pool(tbb::global_control::max_allowed_parallelism, threads);
    Recording recording = record(scenario);
    ui_yazilim::MeshRasterizer r(true);
    std::vector<std::uint32_t> target(std::size_t{width} * height);
    std::vector<std::uint32_t> resized(std::size_t{width} * (height - 1));
    const auto view = ui_yazilim::TargetView::of(target.data(), target.size(), width, height);
    const auto resized_view = ui_yazilim::TargetView::of(resized.data(), resized.size(), width, height - 1);
    constexpr std::uint32_t background = 0x001E2832U;
    const auto paint_into = [&](ui_yazilim::TargetView into, const qel_cizici::UiFrame& frame) {
        if (presenting == Presenting::kept) {
            r.paint_changes(into, frame.primitives, frame.textures_delta, frame.pixels_per_point, background);
            return;
        }
        std::fill_n(into.data, into.len, background);
        r.paint(into, frame.primitives, frame.textures_delta, frame.pixels_per_point);
    };
    for (const qel_cizici::UiFrame& frame : recording.warmup) paint_into(view, frame);
    return timed(
        recording, scenario, [&](const qel_cizici::UiFrame& frame) { paint_into(view, frame); },
        [&](const qel_cizici::UiFrame& frame) {
            if (scenario == Scenario::cold) paint_into(resized_view, frame);
        });
}

// The child: our OpenGL painter on llvmpipe, every scenario in turn.
int llvmpipe_child() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    qel_cizici::set_gl_window_attributes();
    SDL_Window* window = SDL_CreateWindow("olcum", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) return 2;
    auto created = qel_cizici::GlPainter::create(*window, {});
    if (!created) return 2;
    qel_cizici::GlPainter& painter = **created;
    SDL_GL_SetSwapInterval(0);
    const auto finish = reinterpret_cast<PFNGLFINISHPROC>(SDL_GL_GetProcAddress("glFinish"));
    std::printf("renderer %s\n", painter.description().c_str());
    for (const ScenarioInfo& info : scenarios) {
        Recording recording = record(info.scenario);
        for (const qel_cizici::UiFrame& frame : recording.warmup) painter.paint(frame);
        finish();
        const std::vector<double> times = timed(
            recording, info.scenario,
            [&](const qel_cizici::UiFrame& frame) {
                painter.paint(frame);
                finish();
            },
            [](const qel_cizici::UiFrame&) {});
        std::printf("%s", info.name);
        for (const double ms : times) std::printf(" %.4f", ms);
        std::printf("\n");
    }
    created->reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

struct LlvmpipeRun {
    std::string renderer;
    std::map<std::string, std::vector<double>> times;
};

LlvmpipeRun llvmpipe_times(std::size_t threads) {
    const auto result = norvale::testing::run_program(
        "/proc/self/exe", {"--llvmpipe"},
        {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"GALLIUM_DRIVER", "llvmpipe"}, {"LP_NUM_THREADS", std::to_string(threads)}});
    LlvmpipeRun run;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "renderer") std::getline(words, run.renderer);
        else
            for (double ms = 0; words >> ms;) run.times[name].push_back(ms);
    }
    if (result.status != 0) std::fprintf(stderr, "llvmpipe child failed (%d): %s\n", result.status, result.err.c_str());
    return run;
}

void print_row(const ScenarioInfo& info, std::size_t threads, const std::vector<double>& kept,
               const std::vector<double>& filled, const std::vector<double>& mesa) {
    using norvale::bench::percentile;
    const double ratio = percentile(kept, 0.5) / percentile(mesa, 0.5);
    std::printf("%-12s %7zu %9.2f %9.2f %9.2f %9.2f %9.2f %7.3f  <= %.2f %-4s %7.0f  %s\n", info.name, threads,
                percentile(kept, 0.5), percentile(kept, 0.95), percentile(filled, 0.5), percentile(mesa, 0.5),
                percentile(mesa, 0.95), ratio, info.goal, ratio <= info.goal ? "yes" : "NO",
                1000.0 / percentile(kept, 0.5), info.change);
}

int table() {
    const norvale::testing::XvfbServer xvfb("1920x1080x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    const auto pool = static_cast<std::size_t>(tbb::info::default_concurrency());
    std::string build_type = NORVALE_BUILD_TYPE;
#ifndef __OPTIMIZE__
    build_type += " (not optimised: the figures are not meaningful)";
#endif
    std::printf("cores %u, pool %zu, build %s, simd level %d, %dx%d, %d frames a case\n",
                std::thread::hardware_concurrency(), pool, build_type.c_str(),
                static_cast<int>(ui_yazilim::simd_level_for(ui_yazilim::cpu_features())), width, height, timed_frames);
    std::printf(
        "p50_ms, p95_ms: paint_changes onto the kept window buffer; filled_p50: the window's background\n"
        "fill and paint, which presents every covered tile; ratio: p50_ms / gl_p50\n");
    std::printf("%-12s %7s %9s %9s %9s %9s %9s %7s  %-8s %-4s %7s  %s\n", "scenario", "threads", "p50_ms", "p95_ms",
                "filled_p50", "gl_p50", "gl_p95", "ratio", "goal", "met", "fps", "what changes");
    std::vector<std::size_t> thread_counts{pool};
    if (pool > 8) thread_counts.push_back(8);
    thread_counts.push_back(1);
    for (const std::size_t threads : thread_counts) {
        const LlvmpipeRun mesa = llvmpipe_times(threads);
        if (threads == pool) std::printf("anchor:%s, LP_NUM_THREADS as the pool\n", mesa.renderer.c_str());
        for (const ScenarioInfo& info : scenarios) {
            const auto found = mesa.times.find(info.name);
            if (found == mesa.times.end()) continue;
            print_row(info, threads, software_times(info.scenario, threads, Presenting::kept),
                      software_times(info.scenario, threads, Presenting::filled), found->second);
        }
    }
    std::printf("goal (e) also: >= 120 frames/s on 8 cores (its fps column at 8 threads, or at the pool's)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--llvmpipe") return llvmpipe_child();
    return table();
}
