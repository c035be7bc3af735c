// A Dear ImGui context for tests: its own, current while it lives, with the
// font atlas built and given a texture id that is neither null nor any user
// texture of the tests.
#pragma once

#include <cstdint>

#include <imgui.h>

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
    ImGuiContextScope(const ImGuiContextScope&) = delete;
    ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;
    ~ImGuiContextScope() { ImGui::DestroyContext(context_); }

private:
    ImGuiContext* context_;
};

}  // namespace ui_yazilim::testing
