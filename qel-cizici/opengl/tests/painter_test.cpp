#include "qel-cizici/opengl/painter.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

#include "qel-cizici/arayuz/context.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using ui_yazilim::Rect;
using ui_yazilim::Rgba;
using ui_yazilim::TextureId;

constexpr int window_width = 64;
constexpr int window_height = 48;
constexpr TextureId white{TextureId::Kind::user, 1};
constexpr TextureId checker{TextureId::Kind::user, 2};
constexpr ui_yazilim::TextureOptions nearest{ui_yazilim::Filter::nearest, ui_yazilim::Filter::nearest,
                                             ui_yazilim::Wrap::clamp_to_edge, 0};
constexpr Rect everywhere{0, 0, 1000, 1000};

// A rectangle in points drawn with the whole of `texture`.
ui_yazilim::ClippedPrimitive quad(Rect area, Rgba color, TextureId texture, Rect clip = everywhere) {
    return ui_yazilim::testing::clipped(
        ui_yazilim::testing::rectangle(area.min_x, area.min_y, area.max_x, area.max_y, color, texture, 0, 0, 1, 1),
        clip);
}

ui_yazilim::TextureChange texture_set(TextureId id, ui_yazilim::Image image) {
    return {id, {std::move(image), nearest, std::nullopt}};
}

class GlPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        set_gl_window_attributes();
        window = SDL_CreateWindow("boyama", 0, 0, window_width, window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        auto created = GlPainter::create(*window, [this](const std::string& reason) { lost = reason; });
        ASSERT_TRUE(created) << created.error().full_text();
        painter = std::move(*created);
        gl_get_error = reinterpret_cast<PFNGLGETERRORPROC>(SDL_GL_GetProcAddress("glGetError"));
    }
    void TearDown() override {
        painter.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    ui_yazilim::Image painted(const UiFrame& frame) {
        painter->paint(frame);
        auto image = painter->read_pixels();
        painter->present();
        EXPECT_EQ(gl_get_error(), static_cast<GLenum>(GL_NO_ERROR));
        return image;
    }

    norvale::testing::XvfbServer xvfb;
    SDL_Window* window = nullptr;
    std::unique_ptr<GlPainter> painter;
    PFNGLGETERRORPROC gl_get_error = nullptr;
    std::optional<std::string> lost;
};

void expect_pixels(const ui_yazilim::Image& image, std::initializer_list<std::tuple<int, int, Rgba>> expected) {
    ASSERT_EQ(image.width, static_cast<std::size_t>(window_width));
    ASSERT_EQ(image.height, static_cast<std::size_t>(window_height));
    for (const auto& [x, y, want] : expected) {
        const Rgba got = image.texels[static_cast<std::size_t>(y * window_width + x)];
        const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 1; };
        EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
            << "(" << x << ", " << y << "): " << int{got.r} << " " << int{got.g} << " " << int{got.b} << " "
            << int{got.a};
    }
}

TEST_F(GlPainterTest, PaintsSolidTranslucentTexturedClippedAndPatchedMeshes) {
    const Rgba clear{0, 128, 0, 255};
    const Rgba red{255, 0, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const Rgba yellow{255, 255, 0, 255};
    const Rgba gray{128, 128, 128, 255};
    UiFrame frame{
        .primitives = {quad({4, 4, 20, 20}, red, white),
                       quad({24, 4, 40, 20}, {0, 0, 128, 128}, white),
                       quad({44, 4, 60, 20}, {255, 255, 255, 255}, checker),
                       quad({0, 24, 64, 48}, blue, white, {8, 28, 16, 36}),
                       {everywhere, ui_yazilim::PaintCallback{}}},
        .pixels_per_point = 1,
        .textures_delta = {.set = {texture_set(white, {1, 1, {{255, 255, 255, 255}}}),
                                   texture_set(checker, {2, 2, {red, blue, yellow, gray}})},
                           .freed = {}},
        .clear_color = {0, 128.0F / 255, 0, 1},
    };
    expect_pixels(painted(frame), {
                                      {2, 2, clear},
                                      {12, 12, red},
                                      {32, 12, {0, 64, 128, 255}},
                                      {47, 7, red},
                                      {56, 7, blue},
                                      {47, 16, yellow},
                                      {56, 16, gray},
                                      {12, 32, blue},
                                      {20, 32, clear},
                                      {12, 40, clear},
                                  });

    // A patch changes one texel; a freed texture draws nothing any more.
    frame.textures_delta = {.set = {{checker, {{1, 1, {{0, 0, 0, 255}}}, nearest, std::array<std::size_t, 2>{1, 1}}}},
                            .freed = {white}};
    expect_pixels(painted(frame), {{56, 16, {0, 0, 0, 255}}, {47, 7, red}, {12, 12, red}});
    frame.textures_delta = {};
    expect_pixels(painted(frame), {{56, 16, {0, 0, 0, 255}}, {12, 12, clear}, {12, 32, clear}});
    EXPECT_EQ(lost, std::nullopt);
}

TEST_F(GlPainterTest, ClipRectanglesAreInPoints) {
    const Rgba red{255, 0, 0, 255};
    const UiFrame frame{
        .primitives = {quad({0, 0, 32, 24}, red, white, {4, 4, 8, 8})},
        .pixels_per_point = 2,
        .textures_delta = {.set = {texture_set(white, {1, 1, {{255, 255, 255, 255}}})}, .freed = {}},
        .clear_color = {0, 0, 0, 1},
    };
    expect_pixels(painted(frame), {{8, 8, red}, {15, 15, red}, {16, 16, {0, 0, 0, 255}}, {7, 12, {0, 0, 0, 255}}});
}

TEST_F(GlPainterTest, PaintsTheToolkitsDemoWindow) {
    UiContext context;
    context.set_clear_color({0, 0, 0, 1});
    const ui_yazilim::Rect screen{0, 0, window_width, window_height};
    std::optional<ui_yazilim::Image> last;
    for (int pass = 0; pass < 3; ++pass) {
        auto output = context.run_pass({screen, {}}, 1, [] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({window_width, window_height});
            ImGui::ShowDemoWindow();
        });
        EXPECT_FALSE(output.frame.primitives.empty());
        last = painted(output.frame);
    }
    const auto lit = std::count_if(last->texels.begin(), last->texels.end(), [](const Rgba& p) { return p.r > 64; });
    EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace qel_cizici
