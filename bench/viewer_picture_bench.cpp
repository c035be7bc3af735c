// The viewer window's picture at 1080p under Mesa's llvmpipe in an Xvfb
// started here, beside bare loops of the same frames in the same run: each
// iteration publishes the next of eight 1920 × 1080 pictures (the decoder's
// part, written into the buffer the frame slot hands back, not timed),
// uploads it with one glTexSubImage2D (the bare upload), then runs the
// window's own step for it. The picture step takes the picture out of the
// frame slot as the texture's image and uploads it; the whole frame is the
// toolkit pass with the picture step and the central area, its UiFrame
// painted by our OpenGL painter and presented, the painted buffer going
// back to the slot. The whole frame is also set beside the least any window
// showing the picture must do: the bare upload, one full-window textured
// quad drawn from it and the present. Each is waited for (glFinish). The
// goal: at most 1.5 times the bare upload, and under 4 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdio>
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
#include "qel-cizici/opengl/program.hpp"

namespace {

namespace viewer_ui = norvale::viewer_ui;

constexpr int width = norvale::bench::GlWindow::width;
constexpr int height = norvale::bench::GlWindow::height;
constexpr ui_yazilim::Rect screen{0, 0, width, height};
constexpr std::size_t picture_count = 8;
constexpr double goal_ratio = 1.5;
constexpr double goal_ms = 4;

// Eight pictures that differ everywhere, as a moving desktop's would.
std::vector<norvale::viewer::Texels> make_pictures() {
    std::vector<norvale::viewer::Texels> pictures(picture_count);
    for (std::size_t n = 0; n < picture_count; ++n) {
        auto& texels = pictures[n];
        texels.resize(static_cast<std::size_t>(width) * height);
        for (std::size_t pixel = 0; pixel < texels.size(); ++pixel) {
            texels[pixel] = {static_cast<std::uint8_t>(pixel + n * 29),
                             static_cast<std::uint8_t>(pixel / width + n * 17), static_cast<std::uint8_t>(n * 31), 255};
        }
    }
    return pictures;
}

// The bare loop's quad: its corners come from the vertex's number, so it
// needs no vertex buffer, only six indices.
struct Quad {
    GLuint program = 0;
    GLuint vertex_array = 0;
    GLuint indices = 0;
};

constexpr const char* quad_vertex_shader = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

constexpr const char* quad_fragment_shader = R"(#version 330 core
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(picture, uv); })";

// The quad's program and buffers; no program when a shader does not build.
Quad make_quad(const qel_cizici::GlFunctions& gl) {
    Quad quad;
    const auto program = qel_cizici::linked_program(gl, quad_vertex_shader, quad_fragment_shader);
    if (!program) return quad;
    quad.program = *program;
    gl.gen_vertex_arrays(1, &quad.vertex_array);
    gl.bind_vertex_array(quad.vertex_array);
    constexpr std::array<std::uint32_t, 6> corners{0, 1, 2, 2, 1, 3};
    gl.gen_buffers(1, &quad.indices);
    gl.bind_buffer(GL_ELEMENT_ARRAY_BUFFER, quad.indices);
    gl.buffer_data(GL_ELEMENT_ARRAY_BUFFER, sizeof(corners), corners.data(), GL_STATIC_DRAW);
    gl.bind_vertex_array(0);
    return quad;
}

// One OpenGL window of 1080p with its painter, a viewer window's state
// connected to a frame slot of its own, and the reference's texture.
struct Scene : norvale::bench::GlWindow {
    qel_cizici::UiContext context;
    std::unique_ptr<norvale::kit::Ui> kit;
    viewer_ui::ViewerUi ui = viewer_ui::make_viewer_ui(norvale::config::parse_target("10.0.0.5"), "", std::nullopt,
                                                       norvale::config::Config{}, "/tmp");
    std::vector<norvale::viewer::Texels> pictures = make_pictures();
    norvale::viewer::Texels buffer;  // the decoder's, handed back by the slot
    std::uint64_t published = 0;
    qel_cizici::GlFunctions gl;
    GLuint reference_texture = 0;
    Quad quad;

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
        gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        quad = make_quad(gl);
        if (quad.program == 0 || !quad_shows_picture()) {
            std::printf("the bare loop's quad does not show the picture\n");
            painter.reset();
            return;
        }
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
    // The decoder's part: picture `n`, written into the buffer the slot
    // handed back, becomes the slot's newest.
    void publish(std::size_t n) {
        const auto& picture = pictures[n % picture_count];
        buffer.assign(picture.begin(), picture.end());
        ui.session.shared->publish(buffer, width, height, ++published);
    }

    void upload(std::size_t n) {
        gl.bind_texture(GL_TEXTURE_2D, reference_texture);
        gl.tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            pictures[n % picture_count].data());
    }

    // The bare upload, then the picture drawn over the whole window as one
    // textured quad and presented.
    void upload_draw_present(std::size_t n) {
        upload_and_draw(n);
        painter->present();
    }
    // Whether the quad shows the picture as it is, pixel for pixel.
    bool quad_shows_picture() {
        upload_and_draw(0);
        return painter->read_pixels().texels == pictures[0];
    }
    void upload_and_draw(std::size_t n) {
        upload(n);
        gl.viewport(0, 0, width, height);
        gl.disable(GL_SCISSOR_TEST);
        gl.disable(GL_BLEND);
        gl.use_program(quad.program);
        gl.bind_vertex_array(quad.vertex_array);
        gl.active_texture(GL_TEXTURE0);
        gl.bind_texture(GL_TEXTURE_2D, reference_texture);
        gl.draw_elements_base_vertex(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr, 0);
    }

    // The window's frame while the picture shows: the picture step, then the
    // central area over the whole window.
    qel_cizici::UiFrame whole_frame() {
        return context
            .run_pass({screen, {}}, 1,
                      [this] {
                          (void)viewer_ui::refresh_picture(ui, context.textures());
                          (void)viewer_ui::viewer_central_area(*kit, ui, {0, 0, width, height}, {});
                      })
            .frame;
    }
};

Scene& scene() {
    static Scene shared;
    return shared;
}

// What our step is set beside: the bare upload alone, or also the bare
// upload drawn and presented.
enum class References { upload, upload_and_present };

// Our step and the bare loops take turns frame by frame, so the machine's
// load weighs on them alike.
template <class Ours>
void beside_bare_loops(benchmark::State& state, References references, Ours ours) {
    auto& s = scene();
    if (!s.ready()) return state.SkipWithError("no OpenGL window");
    const bool present = references == References::upload_and_present;
    double upload_ms = 0;
    double present_ms = 0;
    double our_ms = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        upload_ms += s.waited_ms([&] { s.upload(n); });
        if (present) present_ms += s.waited_ms([&] { s.upload_draw_present(n); });
        s.publish(n);
        our_ms += s.waited_ms([&] { ours(s); });
        ++n;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["upload_ms"] = upload_ms / frames;
    state.counters["ours_ms"] = our_ms / frames;
    state.counters["x_upload"] = our_ms / upload_ms;
    if (present) {
        state.counters["bare_present_ms"] = present_ms / frames;
        state.counters["x_bare_present"] = our_ms / present_ms;
    }
    state.counters["goal_x"] = goal_ratio;
    state.counters["goal_ms"] = goal_ms;
}

// The picture step as the window's loop runs it: the painter's copy made,
// the texels go back to the registry, and from there to the slot.
void picture_step(Scene& s) {
    auto& textures = s.context.textures();
    (void)viewer_ui::refresh_picture(s.ui, textures);
    auto delta = textures.take_delta();
    s.painter->apply_textures(delta);
    textures.recycle(std::move(delta));
}

void BM_PictureStepBesideBareUpload(benchmark::State& state) {
    beside_bare_loops(state, References::upload, picture_step);
}
BENCHMARK(BM_PictureStepBesideBareUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_WholeFrameBesideBareLoops(benchmark::State& state) {
    beside_bare_loops(state, References::upload_and_present, [](Scene& s) {
        auto frame = s.whole_frame();
        s.painter->paint(frame);
        s.painter->present();
        s.context.textures().recycle(std::move(frame.textures_delta));
    });
}
BENCHMARK(BM_WholeFrameBesideBareLoops)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
