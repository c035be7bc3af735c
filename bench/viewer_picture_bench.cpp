// The viewer window's picture at 1080p under Mesa's llvmpipe in an Xvfb
// started here, beside a bare texture-upload loop of the same frames in the
// same run: each iteration publishes the next of eight 1920 × 1080 pictures
// (the decoder's part, not timed), uploads it with one glTexSubImage2D (the
// reference), then runs the window's own step for it. The picture step is
// the copy out of the frame slot into the texture and its upload; the whole
// frame is the toolkit pass with the picture step and the central area, its
// UiFrame painted by our OpenGL painter, each reusing the texels the painter
// last copied from; the picture step is also timed writing into a fresh
// image every frame, as before that reuse. Each is waited for (glFinish).
// The goal: at most 1.5 times the bare upload, and under 4 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/kit/widgets.hpp"
#include "app/viewer_ui/panels.hpp"
#include "app/viewer_ui/state.hpp"
#include "app/viewer_ui/window.hpp"
#include "bench/gl_window.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace {

namespace viewer_ui = norvale::viewer_ui;

constexpr int width = norvale::bench::GlWindow::width;
constexpr int height = norvale::bench::GlWindow::height;
constexpr ui_yazilim::Rect screen{0, 0, width, height};
constexpr std::size_t picture_count = 8;
constexpr double goal_ratio = 1.5;
constexpr double goal_ms = 4;

// Eight pictures that differ everywhere, as a moving desktop's would.
std::vector<std::vector<std::uint8_t>> make_pictures() {
    std::vector<std::vector<std::uint8_t>> pictures(picture_count);
    for (std::size_t n = 0; n < picture_count; ++n) {
        auto& rgba = pictures[n];
        rgba.resize(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            const std::size_t pixel = i / 4;
            rgba[i] = static_cast<std::uint8_t>(pixel + n * 29);
            rgba[i + 1] = static_cast<std::uint8_t>(pixel / width + n * 17);
            rgba[i + 2] = static_cast<std::uint8_t>(n * 31);
            rgba[i + 3] = 255;
        }
    }
    return pictures;
}

// One OpenGL window of 1080p with its painter, a viewer window's state
// connected to a frame slot of its own, and the reference's texture.
struct Scene : norvale::bench::GlWindow {
    qel_cizici::UiContext context;
    std::unique_ptr<norvale::kit::Ui> kit;
    viewer_ui::ViewerUi ui = viewer_ui::make_viewer_ui(norvale::config::parse_target("10.0.0.5"), "", std::nullopt,
                                                       norvale::config::Config{}, "/tmp");
    std::vector<std::vector<std::uint8_t>> pictures = make_pictures();
    std::vector<std::uint8_t> buffer;
    std::uint64_t published = 0;
    qel_cizici::GlFunctions gl;
    GLuint reference_texture = 0;

    Scene() {
        if (!ready()) return;
        auto functions = qel_cizici::GlFunctions::load();
        if (!functions) {
            painter.reset();
            return;
        }
        gl = *functions;
        gl.gen_textures(1, &reference_texture);
        gl.bind_texture(GL_TEXTURE_2D, reference_texture);
        gl.tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        kit = std::make_unique<norvale::kit::Ui>(context, *norvale::brand::BRAND, norvale::kit::tema_uygula(context));
        auto [commands, receiver] = norvale::rt::mpsc::unbounded<norvale::viewer::ViewerCommand>();
        ui.session.commands = std::move(commands);
        ui.session.shared = std::make_shared<norvale::viewer::ViewerShared>();
        ui.state = viewer_ui::state::Connected{};
        // The first frames build the fonts and the picture's texture, so the
        // timed ones only update it in place.
        for (int pass = 0; pass < 3; ++pass) {
            publish(static_cast<std::size_t>(pass));
            painter->paint(whole_frame());
        }
    }
    // The decoder's part: picture `n` becomes the slot's newest.
    void publish(std::size_t n) {
        buffer = pictures[n % picture_count];
        ui.session.shared->publish(buffer, width, height, ++published);
    }

    void upload(std::size_t n) {
        gl.bind_texture(GL_TEXTURE_2D, reference_texture);
        gl.tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            pictures[n % picture_count].data());
    }

    // The window's frame while the picture shows: the picture step, then the
    // central area over the whole window.
    qel_cizici::UiFrame whole_frame() {
        return context
            .run_pass({screen, {}}, 1,
                      [this] {
                          (void)viewer_ui::refresh_picture(ui, context.textures());
                          ImGui::SetNextWindowPos({0, 0});
                          ImGui::SetNextWindowSize({width, height});
                          ImGui::Begin("##izleyici", nullptr, ImGuiWindowFlags_NoDecoration);
                          (void)viewer_ui::viewer_central_area(*kit, ui, {0, 0, width, height}, {});
                          ImGui::End();
                      })
            .frame;
    }
};

Scene& scene() {
    static Scene shared;
    return shared;
}

// Our step and the bare upload take turns frame by frame, so the machine's
// load weighs on both alike.
template <class Ours>
void beside_bare_upload(benchmark::State& state, Ours ours) {
    auto& s = scene();
    if (!s.ready()) return state.SkipWithError("no OpenGL window");
    double upload_ms = 0;
    double our_ms = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        upload_ms += s.waited_ms([&] { s.upload(n); });
        s.publish(n);
        our_ms += s.waited_ms([&] { ours(s); });
        ++n;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["upload_ms"] = upload_ms / frames;
    state.counters["ours_ms"] = our_ms / frames;
    state.counters["x_upload"] = our_ms / upload_ms;
    state.counters["goal_x"] = goal_ratio;
    state.counters["goal_ms"] = goal_ms;
}

// The picture step as the window's loop runs it: the painter's copy made,
// the texels go back to the registry for the next picture. Without
// `recycled` the step writes into a fresh image every frame, for comparison.
void picture_step(Scene& s, bool recycled) {
    auto& textures = s.context.textures();
    (void)viewer_ui::refresh_picture(s.ui, textures);
    auto delta = textures.take_delta();
    s.painter->apply_textures(delta);
    if (recycled) textures.recycle(std::move(delta));
}

void BM_PictureStepBesideBareUpload(benchmark::State& state) {
    beside_bare_upload(state, [](Scene& s) { picture_step(s, true); });
}
BENCHMARK(BM_PictureStepBesideBareUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PictureStepFreshImageBesideBareUpload(benchmark::State& state) {
    beside_bare_upload(state, [](Scene& s) { picture_step(s, false); });
}
BENCHMARK(BM_PictureStepFreshImageBesideBareUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_WholeFrameBesideBareUpload(benchmark::State& state) {
    beside_bare_upload(state, [](Scene& s) {
        auto frame = s.whole_frame();
        s.painter->paint(frame);
        s.context.textures().recycle(std::move(frame.textures_delta));
    });
}
BENCHMARK(BM_WholeFrameBesideBareUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
