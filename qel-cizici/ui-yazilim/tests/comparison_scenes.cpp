#include "qel-cizici/ui-yazilim/tests/comparison_scenes.hpp"

#include <imgui_internal.h>

#include "qel-cizici/ui-yazilim/tests/imgui_context.hpp"

#include <array>
#include <cmath>
#include <filesystem>

namespace ui_yazilim::testing {
namespace {

constexpr const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int frames = 4;

void open_demo_sections() {
    ImGuiWindow* window = ImGui::FindWindowByName("Dear ImGui Demo");
    if (window == nullptr) return;
    for (const char* label : {"Help", "Widgets", "Basic", "Images", "Color/Picker Widgets", "Vertical Sliders"})
        window->StateStorage.SetInt(window->GetID(label), 1);
}

void demo_frame(int frame) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({8, 8});
    ImGui::SetNextWindowSize({display.x - 16, display.y - 16});
    ImGui::ShowDemoWindow();
    if (frame == 0) open_demo_sections();
}

void shapes(ImDrawList& list, ImVec2 size) {
    const ImVec2 centre{size.x * 0.25F, size.y * 0.3F};
    for (int i = 0; i < 48; ++i) {
        const float angle = static_cast<float>(i) * 0.1309F;
        const ImVec2 tip{centre.x + std::cos(angle) * 110, centre.y + std::sin(angle) * 110};
        list.AddLine(centre, tip, IM_COL32(255, 200 - i * 3, 40 + i * 4, 255), i % 3 == 0 ? 2.5F : 1.0F);
    }
    for (int i = 0; i < 6; ++i) {
        const float r = 8.0F + static_cast<float>(i) * 9.3F;
        list.AddCircle({size.x * 0.65F, size.y * 0.25F}, r, IM_COL32(120 + i * 20, 255, 255 - i * 30, 220), 0,
                       1.0F + static_cast<float>(i) * 0.4F);
    }
    list.AddCircleFilled({size.x * 0.85F, size.y * 0.3F}, 33.3F, IM_COL32(240, 90, 60, 200));
    list.AddRectFilled({size.x * 0.05F, size.y * 0.6F}, {size.x * 0.3F, size.y * 0.8F}, IM_COL32(90, 160, 250, 255),
                       12.0F);
    list.AddRect({size.x * 0.33F, size.y * 0.6F}, {size.x * 0.55F, size.y * 0.78F}, IM_COL32(250, 250, 120, 160), 7.5F,
                 0, 2.0F);
    // Gradients keep one alpha across their corners: where alpha varies, a
    // straight-alpha painter (the reference) and a premultiplied one differ
    // by design, not by rounding.
    list.AddRectFilledMultiColor({size.x * 0.6F, size.y * 0.55F}, {size.x * 0.95F, size.y * 0.62F},
                                 IM_COL32(255, 0, 0, 255), IM_COL32(0, 255, 0, 255), IM_COL32(0, 0, 255, 255),
                                 IM_COL32(255, 255, 255, 255));
    list.AddRectFilledMultiColor({size.x * 0.6F, size.y * 0.63F}, {size.x * 0.95F, size.y * 0.7F},
                                 IM_COL32(255, 255, 0, 160), IM_COL32(0, 255, 255, 160), IM_COL32(255, 0, 255, 160),
                                 IM_COL32(0, 0, 0, 160));
    list.AddTriangleFilled({size.x * 0.1F, size.y * 0.95F}, {size.x * 0.2F, size.y * 0.82F},
                           {size.x * 0.32F, size.y * 0.97F}, IM_COL32(200, 120, 255, 170));
}

void texts_and_images(ImDrawList& list, ImVec2 size, const std::array<ImTextureID, 2>& images) {
    list.AddText({size.x * 0.35F, size.y * 0.82F}, IM_COL32_WHITE, "Çağrı şimdi İstanbul'da, ığdır ölçü");
    list.AddText({size.x * 0.35F, size.y * 0.87F}, IM_COL32(255, 230, 200, 255), "Съешь же ещё этих мягких булок");
    list.AddText({size.x * 0.35F, size.y * 0.92F}, IM_COL32(200, 255, 200, 255), "مرحبا بالعالم");
    const auto w = static_cast<float>(scene_image_width);
    const auto h = static_cast<float>(scene_image_height);
    list.AddImage(images[0], {20, 20}, {20 + w, 20 + h});
    list.AddImage(images[1], {100, 20}, {100 + w, 20 + h});
    list.AddImage(images[0], {size.x * 0.62F + 0.3F, size.y * 0.74F},
                  {size.x * 0.62F + w * 2.7F, size.y * 0.74F + h * 2.2F});
}

void stress_frame(const std::array<ImTextureID, 2>& images) {
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    shapes(list, size);
    // A modal's backdrop over the right half: black at alpha 100.
    list.AddRectFilled({size.x * 0.5F, 0}, size, IM_COL32(0, 0, 0, 100));
    texts_and_images(list, size, images);
}

}  // namespace

bool scene_from_name(std::string_view name, ComparisonScene& scene) {
    if (name == "demo") scene = ComparisonScene::demo;
    else if (name == "stress") scene = ComparisonScene::stress;
    else if (name == "image") scene = ComparisonScene::image;
    else return false;
    return true;
}

std::vector<Rgba> scene_image(int which) {
    std::vector<Rgba> texels;
    for (std::size_t y = 0; y < scene_image_height; ++y)
        for (std::size_t x = 0; x < scene_image_width; ++x) {
            const auto r = static_cast<std::uint8_t>(x * 255 / scene_image_width);
            const auto g = static_cast<std::uint8_t>(y * 255 / scene_image_height);
            const auto b = static_cast<std::uint8_t>((x + y) % 2 == 0 ? 220 : 30);
            const auto a = static_cast<std::uint8_t>(which == 0 ? 255 : (x * 7 + y * 3) % 256);
            texels.push_back({r, g, b, a});
        }
    return texels;
}

bool load_scene_font() {
    if (!std::filesystem::exists(font_path)) return false;
    static const std::array<ImWchar, 9> ranges{0x0020, 0x017F, 0x0400, 0x04FF, 0x0600, 0x06FF, 0};
    ImGui::GetIO().Fonts->AddFontFromFileTTF(font_path, 16.0F, nullptr, ranges.data());
    return true;
}

const ImDrawData& render_scene(ComparisonScene scene, float pixels_per_point, int width, int height,
                               const std::array<ImTextureID, 2>& images) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {static_cast<float>(width) / pixels_per_point, static_cast<float>(height) / pixels_per_point};
    io.DisplayFramebufferScale = {pixels_per_point, pixels_per_point};
    io.DeltaTime = 1.0F / 60.0F;
    io.IniFilename = nullptr;
    for (int frame = 0; frame < frames; ++frame) {
        ImGui::NewFrame();
        if (scene == ComparisonScene::demo) demo_frame(frame);
        else stress_frame(images);
        ImGui::Render();
    }
    return *ImGui::GetDrawData();
}

std::optional<SceneFrame> scene_frame(ComparisonScene scene, float pixels_per_point, int width, int height) {
    ImGuiContext* context = ImGui::CreateContext();
    if (!load_scene_font()) {
        ImGui::DestroyContext(context);
        return std::nullopt;
    }
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    SceneFrame result{{}, ImGuiContextScope::font_atlas_texture()};
    for (int which = 0; which < 2; ++which) {
        std::vector<Rgba> texels = scene_image(which);
        for (Rgba& t : texels) t = premultiplied(t);
        result.textures.set.push_back({{TextureId::Kind::user, static_cast<std::uint64_t>(which + 1)},
                                       {{scene_image_width, scene_image_height, std::move(texels)}, {}, std::nullopt}});
    }
    const std::array<ImTextureID, 2> images{reinterpret_cast<ImTextureID>(std::uintptr_t{1}),
                                            reinterpret_cast<ImTextureID>(std::uintptr_t{2})};
    result.frame = frame_from_draw_data(render_scene(scene, pixels_per_point, width, height, images));
    ImGui::DestroyContext(context);
    return result;
}

}  // namespace ui_yazilim::testing
