// A Dear ImGui context for tests: its own, current while it lives, with the
// font atlas built and given a texture id that is neither null nor any user
// texture of the tests.
#pragma once

#include <cstdint>

#include <imgui.h>

#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace ui_yazilim::testing {

class ImGuiContextScope {
public:
    static inline const auto font_atlas_id = reinterpret_cast<ImTextureID>(std::uintptr_t{0xA71A5});

    explicit ImGuiContextScope(ImVec2 display_size = {800, 600}) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display_size;
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(font_atlas_id);
    }
    // The font atlas as texture (managed, 0), premultiplied.
    static TexturesDelta font_atlas_texture() {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        Image image{static_cast<std::size_t>(width), static_cast<std::size_t>(height), {}};
        for (std::size_t i = 0; i < image.width * image.height; ++i)
            image.texels.push_back(
                premultiplied({pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]}));
        return {{{{TextureId::Kind::managed, 0}, {std::move(image), {}, std::nullopt}}}, {}};
    }

    ImGuiContextScope(const ImGuiContextScope&) = delete;
    ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;
    ~ImGuiContextScope() { ImGui::DestroyContext(context_); }

private:
    ImGuiContext* context_;
};

}  // namespace ui_yazilim::testing
