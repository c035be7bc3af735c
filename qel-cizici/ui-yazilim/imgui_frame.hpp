// The adapter from Dear ImGui's draw data to the frame records: what every
// painter draws from once `ImGui::Render()` has run. Kept apart from the
// rasterizer so that only this target sees an ImGui type.
#pragma once

#include <vector>

#include <imgui.h>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace ui_yazilim {

struct ImGuiFrame {
    std::vector<ClippedPrimitive> primitives;
    float pixels_per_point = 1;
};

// One primitive per draw command, in the order of `data.CmdLists`: a user
// callback (the reset marker too) becomes a `PaintCallback` in its place, a
// draw becomes a mesh of u32 indices (the command's `VtxOffset` applied)
// over only the vertices that command uses, positions and clip rectangle
// relative to `DisplayPos`, colours premultiplied. The font atlas of the
// current ImGui context is texture (managed, 0); any other `ImTextureID` is
// (user, its value). Panics when no ImGui context is current, when the
// framebuffer scale differs between x and y, or when a command reaches
// outside its list's buffers.
ImGuiFrame frame_from_draw_data(const ImDrawData& data);

}  // namespace ui_yazilim
