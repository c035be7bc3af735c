// The ImGui frames the rasterizer is compared against Mesa's llvmpipe with
// and measured beside it: the toolkit's demo window with sections open, a
// stress scene of antialiased shapes, gradients, a dimming backdrop, text in
// three scripts and images, and one image over the whole window. The test,
// the benchmark and the OpenGL reference program build them with the same
// code, so all paint the same draw data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "qel-cizici/ui-yazilim/imgui_frame.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace ui_yazilim::testing {

enum class ComparisonScene : std::uint8_t { demo, stress, image };

// "demo", "stress" or "image"; false for any other name.
bool scene_from_name(std::string_view name, ComparisonScene& scene);

constexpr std::size_t scene_image_width = 61;
constexpr std::size_t scene_image_height = 37;

// Straight-alpha texels of the two images the stress scene shows: an
// opaque one and a translucent one.
std::vector<Rgba> scene_image(int which);

// The opaque background both painters start from, and what the target of
// every comparison is cleared to.
constexpr Rgba scene_background{30, 40, 50, 255};

// Loads DejaVu Sans with Latin (Turkish included), Cyrillic and Arabic
// glyphs as the current context's only font; false when the font file is
// missing.
bool load_scene_font();

// Runs the scene's frames in the current context (whose atlas is built)
// and returns the last frame's draw data, for a framebuffer of
// `width` × `height` pixels at `pixels_per_point`.
const ImDrawData& render_scene(ComparisonScene scene, float pixels_per_point, int width, int height,
                               const std::array<ImTextureID, 2>& images);

struct SceneFrame {
    ImGuiFrame frame;
    // The font atlas as (managed, 0), the two images as (user, 1) and
    // (user, 2), all premultiplied.
    TexturesDelta textures;
};

// The scene as the rasterizer takes it, made in an ImGui context of its own;
// nothing when the font is missing.
std::optional<SceneFrame> scene_frame(ComparisonScene scene, float pixels_per_point, int width, int height);

}  // namespace ui_yazilim::testing
