// Our OpenGL painter beside Dear ImGui's stock OpenGL3 backend, both drawing
// the same draw data of a full 1920 × 1080 UI (a table over the whole screen
// and the toolkit's demo window on top) under Mesa's llvmpipe in an Xvfb
// started here. Each frame is cleared, drawn and waited for (glFinish), so
// the figures hold llvmpipe's rasterising, which runs on the CPU. `x_stock`
// is our painter's time per frame over the stock backend's (the goal is at
// most 1.0). Two CPU cases follow: the UI pass with its UiFrame, and the
// conversion of the draw data alone.
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <span>

#include "bench/gl_window.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/ui-yazilim/imgui_frame.hpp"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr ui_yazilim::Rect screen{0, 0, width, height};

void full_screen_ui() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({width, height});
    ImGui::Begin("tablo", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::BeginTable("hucreler", 8, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
        for (int row = 0; row < 48; ++row) {
            for (int column = 0; column < 8; ++column) {
                ImGui::TableNextColumn();
                ImGui::PushID(row * 8 + column);
                if (column % 3 == 0) {
                    ImGui::Button("Bağlan");
                } else if (column % 3 == 1) {
                    ImGui::Text("satır %d, sütun %d: 192.168.1.%d", row, column, row + column);
                } else {
                    ImGui::ProgressBar(static_cast<float>((row * 7 + column) % 10) / 10, {-1, 0});
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::End();
    ImGui::SetNextWindowPos({1100, 60});
    ImGui::SetNextWindowSize({760, 960});
    ImGui::ShowDemoWindow();
}

// One window, its context and painter, and the UI's latest frame, shared by
// every case.
struct Scene : norvale::bench::GlWindow {
    qel_cizici::UiContext context;
    qel_cizici::UiFrame frame;
    PFNGLCLEARPROC clear = nullptr;
    PFNGLDISABLEPROC disable = nullptr;

    Scene() {
        if (!ready()) return;
        clear = reinterpret_cast<PFNGLCLEARPROC>(SDL_GL_GetProcAddress("glClear"));
        disable = reinterpret_cast<PFNGLDISABLEPROC>(SDL_GL_GetProcAddress("glDisable"));
        // The first passes build the fonts and settle the layout; the first
        // painted frame uploads the atlas, so the timed ones change no texture.
        for (int pass = 0; pass < 3; ++pass) painter->paint(context.run_pass({screen, {}}, 1, full_screen_ui).frame);
        // The stock backend makes its own texture of the atlas and names it
        // as the atlas's texture, so only draw data made after that samples
        // it: older commands name texture 0, which draws with OpenGL's
        // black stand-in texture, far cheaper to sample than the atlas.
        ImGui::SetCurrentContext(context.imgui());
        ImGui_ImplOpenGL3_Init("#version 330 core");
        ImGui_ImplOpenGL3_NewFrame();
        frame = context.run_pass({screen, {}}, 1, full_screen_ui).frame;
        frame.textures_delta = {};
    }
    ~Scene() {
        if (ready()) {
            ImGui::SetCurrentContext(context.imgui());
            ImGui_ImplOpenGL3_Shutdown();
        }
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

Scene& scene() {
    static Scene shared;
    return shared;
}

// The two painters take turns frame by frame, so the machine's load, which
// changes from second to second, weighs on both alike.
// Whether every draw of the stock backend's draw data samples the atlas
// texture the stock backend made, as ours samples its own.
bool stock_draws_with_its_atlas() {
    const ImDrawData& data = *ImGui::GetDrawData();
    for (const ImDrawList* list : std::span(data.CmdLists, static_cast<std::size_t>(data.CmdListsCount))) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback == nullptr && cmd.TextureId != ImGui::GetIO().Fonts->TexID) return false;
        }
    }
    return true;
}

void BM_OurGlPainterBesideStockBackend(benchmark::State& state) {
    auto& s = scene();
    if (!s.ready()) return state.SkipWithError("no OpenGL window");
    if (!stock_draws_with_its_atlas()) return state.SkipWithError("the stock backend would not sample its atlas");
    double stock_ms = 0;
    double our_ms = 0;
    for (auto _ : state) {
        stock_ms += s.waited_ms([&] {
            s.disable(GL_SCISSOR_TEST);
            s.clear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        });
        our_ms += s.waited_ms([&] { s.painter->paint(s.frame); });
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["stock_ms_per_frame"] = stock_ms / frames;
    state.counters["our_ms_per_frame"] = our_ms / frames;
    state.counters["x_stock"] = our_ms / stock_ms;
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_OurGlPainterBesideStockBackend)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_UiPassWithFrame(benchmark::State& state) {
    auto& s = scene();
    if (!s.ready()) return state.SkipWithError("no OpenGL window");
    for (auto _ : state) benchmark::DoNotOptimize(s.context.run_pass({screen, {}}, 1, full_screen_ui));
}
BENCHMARK(BM_UiPassWithFrame)->Unit(benchmark::kMillisecond);

void BM_FrameFromDrawData(benchmark::State& state) {
    auto& s = scene();
    if (!s.ready()) return state.SkipWithError("no OpenGL window");
    ImGui::SetCurrentContext(s.context.imgui());
    for (auto _ : state) benchmark::DoNotOptimize(ui_yazilim::frame_from_draw_data(*ImGui::GetDrawData()));
}
BENCHMARK(BM_FrameFromDrawData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
