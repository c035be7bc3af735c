// The rasterizer against Mesa's llvmpipe on the same ImGui frames: the
// toolkit's own OpenGL 3 backend paints the reference in a child process on
// a private X server, this process paints the same draw data, and the two
// must agree up to edge rounding (RGB on the same opaque background), on
// the serial path and on the tiled parallel one.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qel-cizici/ui-yazilim/imgui_frame.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/tests/comparison_scenes.hpp"
#include "tests/support/program.hpp"
#include "tests/support/xvfb.hpp"

namespace ui_yazilim {
namespace {

using testing::ComparisonScene;

constexpr int width = 1280;
constexpr int height = 720;

// Rows of R, G, B, A bytes, top row first.
using Rgba8 = std::vector<unsigned char>;

struct Agreement {
    double within_two = 0;        // share of pixels whose channels all differ by at most 2
    std::size_t flat_misses = 0;  // pixels beyond 2 where both images are flat around them
    double psnr = 0;
};

int largest_difference(const Rgba8& a, const Rgba8& b, std::size_t pixel) {
    int most = 0;
    for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int{a[4 * pixel + c]} - int{b[4 * pixel + c]}));
    return most;
}

// Whether the 3 × 3 pixels around (x, y) all have the colour of (x, y).
bool flat_at(const Rgba8& image, int x, int y) {
    const auto rgb = [&](int px, int py) {
        const auto i = 4 * (static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px));
        return std::array<unsigned char, 3>{image[i], image[i + 1], image[i + 2]};
    };
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (rgb(x + dx, y + dy) != rgb(x, y)) return false;
    return true;
}

Agreement compare(const Rgba8& ours, const Rgba8& mesa) {
    Agreement result;
    std::size_t close = 0;
    double squared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto pixel = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
            const int most = largest_difference(ours, mesa, pixel);
            close += most <= 2 ? 1 : 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const double d = static_cast<double>(ours[4 * pixel + c]) - static_cast<double>(mesa[4 * pixel + c]);
                squared += d * d;
            }
            const bool inner = x > 0 && y > 0 && x + 1 < width && y + 1 < height;
            if (most > 2 && inner && flat_at(ours, x, y) && flat_at(mesa, x, y)) ++result.flat_misses;
        }
    const double pixels = double{width} * height;
    result.within_two = static_cast<double>(close) / pixels;
    const double mse = squared / (pixels * 3);
    result.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return result;
}

void write_images(const std::string& name, const Rgba8& ours, const Rgba8& mesa) {
    Rgba8 difference(ours.size());
    for (std::size_t i = 0; i < ours.size(); i += 4) {
        const int most = largest_difference(ours, mesa, i / 4);
        const auto shade = static_cast<unsigned char>(std::min(255, most * 16));
        difference[i] = shade;
        difference[i + 1] = most > 2 ? 0 : shade;
        difference[i + 2] = most > 2 ? 0 : shade;
        difference[i + 3] = 255;
    }
    for (const auto& [suffix, image] : {std::pair{"ours", &ours}, {"mesa", &mesa}, {"difference", &difference}}) {
        const std::string path = name + "-" + suffix + ".png";
        stbi_write_png(path.c_str(), width, height, 4, image->data(), width * 4);
        std::fprintf(stderr, "wrote %s\n", std::filesystem::absolute(path).c_str());
    }
}

Rgba8 painted_by_mesa(const std::string& scene, float pixels_per_point) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ui_yazilim_mesa_" + std::to_string(::getpid()) + ".rgba");
    const auto result = norvale::testing::run_program(
        UI_YAZILIM_GL_REFERENCE,
        {scene, std::to_string(pixels_per_point), std::to_string(width), std::to_string(height), out.string()},
        {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"GALLIUM_DRIVER", "llvmpipe"}});
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream in(out, std::ios::binary);
    Rgba8 pixels{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(out);
    return pixels;
}

Rgba8 painted_by_us(ComparisonScene scene, float pixels_per_point, bool parallel) {
    const std::optional<testing::SceneFrame> scene_frame = testing::scene_frame(scene, pixels_per_point, width, height);
    if (!scene_frame) return {};
    const ImGuiFrame& frame = scene_frame->frame;
    const TexturesDelta& delta = scene_frame->textures;
    const Rgba b = testing::scene_background;
    std::vector<std::uint32_t> target(std::size_t{width} * height, std::bit_cast<std::uint32_t>(b));
    MeshRasterizer r(false, {.parallel = parallel, .draw = {}, .simd_level = std::nullopt});
    r.paint(TargetView::of(target.data(), target.size(), width, height), frame.primitives, delta,
            frame.pixels_per_point);
    Rgba8 bytes(target.size() * 4);
    std::memcpy(bytes.data(), target.data(), bytes.size());
    return bytes;
}

TEST(AgainstMesa, DemoAndStressScenesMatchLlvmpipe) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    norvale::testing::XvfbServer xvfb("1920x1080x24");
    ASSERT_TRUE(xvfb.running());
    for (const auto& [name, scene] : {std::pair{"demo", ComparisonScene::demo}, {"stress", ComparisonScene::stress}})
        for (const float pixels_per_point : {1.0F, 2.0F}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(pixels_per_point));
            const Rgba8 mesa = painted_by_mesa(name, pixels_per_point);
            ASSERT_EQ(mesa.size(), std::size_t{width} * height * 4);
            for (const bool parallel : {false, true}) {
                SCOPED_TRACE(parallel ? "tiled parallel path" : "serial path");
                const Rgba8 ours = painted_by_us(scene, pixels_per_point, parallel);
                ASSERT_EQ(ours.size(), mesa.size());
                const Agreement a = compare(ours, mesa);
                const bool agrees = a.within_two >= 0.995 && a.flat_misses == 0 && a.psnr >= 40.0;
                EXPECT_TRUE(agrees) << "within 2: " << a.within_two << ", beyond 2 where flat: " << a.flat_misses
                                    << ", PSNR " << a.psnr << " dB";
                if (!agrees)
                    write_images(std::string(name) + "-" + std::to_string(int(pixels_per_point)) +
                                     (parallel ? "-tiled" : "-serial"),
                                 ours, mesa);
            }
        }
}

}  // namespace
}  // namespace ui_yazilim
