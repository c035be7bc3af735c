#include "app/kit/modal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace norvale::kit {
namespace {

constexpr ImU32 backdrop_colour = IM_COL32(0, 0, 0, 100);
const ImVec2 shadow_offset{0, 2};
constexpr float shadow_blur = 10;

constexpr ImGuiWindowFlags backdrop_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                            ImGuiWindowFlags_NoNav;
constexpr ImGuiWindowFlags dialog_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_AlwaysAutoResize;

// The backdrop over the whole window; its draw list is kept for the frame.
ImDrawList& draw_backdrop(const std::string& id) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.Pos);
    ImGui::SetNextWindowSize(viewport.Size);
    ImGui::Begin(("##fon-" + id).c_str(), nullptr, backdrop_flags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // A window clips inside its padding; the backdrop and the dialog's
    // frame and shadow reach past it.
    painter.PushClipRectFullScreen();
    painter.AddRectFilled(viewport.Pos, {viewport.Pos.x + viewport.Size.x, viewport.Pos.y + viewport.Size.y},
                          backdrop_colour);
    ImGui::End();
    return painter;
}

}  // namespace

void draw_shadow(ImDrawList& painter, ImVec2 min, ImVec2 max, float radius, ImVec2 offset, float blur, Colour colour) {
    // Layers from half the blur inside the edge to half outside: their sum
    // fades from the colour to nothing across the blur.
    const int layers = std::max(1, static_cast<int>(blur / 2));
    ImVec4 layer = straight(colour);
    layer.w /= static_cast<float>(layers);
    const ImU32 packed_layer = ImGui::ColorConvertFloat4ToU32(layer);
    for (int i = 0; i < layers; ++i) {
        const float grow = -blur / 2 + blur * (static_cast<float>(i) + 0.5F) / static_cast<float>(layers);
        painter.AddRectFilled({min.x + offset.x - grow, min.y + offset.y - grow},
                              {max.x + offset.x + grow, max.y + offset.y + grow}, packed_layer,
                              std::max(0.0F, radius + grow));
    }
}

ModalLook modal_look(const brand::Brand& brand, float inner_margin) {
    return {.fill = brand.panel,
            .border = brand.border,
            .shadow = scale(brand.primary, 0.07F),
            .inner_margin = inner_margin};
}

namespace {

// Whether the dialog's next frame changes its size: it is hidden (a new
// window's first frame) or its content is no longer the height this frame
// was sized for.
bool still_sizing(const ImGuiWindow& dialog) {
    const float content = std::floor(dialog.DC.CursorMaxPos.y - dialog.DC.CursorStartPos.y);
    return dialog.Hidden || std::abs(content - dialog.ContentSize.y) >= 1;
}

// Shows the dialog; whether it is still sizing.
bool show_modal(const Modal& modal, bool top) {
    ImDrawList& beneath = draw_backdrop(modal.id);
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.GetCenter(), ImGuiCond_Always, {0.5F, 0.5F});
    if (modal.width > 0) ImGui::SetNextWindowContentSize({modal.width - 2 * modal.look.inner_margin, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {modal.look.inner_margin, modal.look.inner_margin});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(modal.id.c_str(), nullptr, dialog_flags);
    ImGui::PopStyleVar(2);
    ImGuiWindow* dialog = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(dialog);
    if (top && !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) ImGui::SetWindowFocus();
    modal.body();
    const bool sizing = still_sizing(*dialog);
    ImGui::End();
    // The frame goes on the backdrop, which lies beneath the dialog.
    const ImVec2 min = dialog->Pos;
    const ImVec2 max{min.x + dialog->Size.x, min.y + dialog->Size.y};
    draw_shadow(beneath, min, max, modal.look.radius, shadow_offset, shadow_blur, modal.look.shadow);
    beneath.AddRectFilled(min, max, packed(modal.look.fill), modal.look.radius);
    beneath.AddRect(min, max, packed(modal.look.border), modal.look.radius, ImDrawFlags_None, 1.0F);
    return sizing;
}

}  // namespace

bool show_modals(std::span<const Modal> modals) {
    bool sizing = false;
    for (std::size_t i = 0; i < modals.size(); ++i) sizing = show_modal(modals[i], i + 1 == modals.size()) || sizing;
    return sizing;
}

}  // namespace norvale::kit
