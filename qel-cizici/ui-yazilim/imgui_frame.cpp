#include "qel-cizici/ui-yazilim/imgui_frame.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>

#include "qel-cizici/panik.hpp"

namespace ui_yazilim {
namespace {

TextureId texture_of(ImTextureID id, ImTextureID font_atlas) {
    if (id == font_atlas) return {TextureId::Kind::managed, 0};
    return {TextureId::Kind::user, reinterpret_cast<std::uintptr_t>(id)};
}

Vertex vertex_of(const ImDrawVert& v, ImVec2 origin) {
    // ImU32 colours hold R in the low byte: on this little-endian target
    // the bytes in memory are R, G, B, A, as in `Rgba`.
    static_assert(std::endian::native == std::endian::little);
    const Rgba straight = std::bit_cast<Rgba>(v.col);
    return {v.pos.x - origin.x, v.pos.y - origin.y, v.uv.x, v.uv.y, premultiplied(straight)};
}

// The command's indices with its vertex offset applied, rebased onto the
// smallest vertex they use, and that slice of the vertices.
Mesh mesh_of(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 origin, ImTextureID font_atlas) {
    const auto index_count = static_cast<std::size_t>(list.IdxBuffer.Size);
    if (cmd.IdxOffset > index_count || cmd.ElemCount > index_count - cmd.IdxOffset)
        qel_cizici::panik("ImGui draw command reaches past its index buffer");
    const std::span<const ImDrawIdx> indices(list.IdxBuffer.Data + cmd.IdxOffset, cmd.ElemCount);
    Mesh mesh{.indices = {}, .vertices = {}, .texture = texture_of(cmd.TextureId, font_atlas)};
    if (indices.empty()) return mesh;
    const auto [lowest, highest] = std::ranges::minmax(indices);
    const std::uint64_t first = std::uint64_t{cmd.VtxOffset} + lowest;
    const std::uint64_t last = std::uint64_t{cmd.VtxOffset} + highest;
    if (last >= static_cast<std::uint64_t>(list.VtxBuffer.Size))
        qel_cizici::panik("ImGui draw command reaches past its vertex buffer");
    mesh.indices.reserve(indices.size());
    for (const ImDrawIdx index : indices) mesh.indices.push_back(static_cast<std::uint32_t>(index - lowest));
    mesh.vertices.reserve(last - first + 1);
    for (std::uint64_t i = first; i <= last; ++i) mesh.vertices.push_back(vertex_of(list.VtxBuffer.Data[i], origin));
    return mesh;
}

ClippedPrimitive primitive_of(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 origin, ImTextureID font_atlas) {
    const Rect clip{cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y, cmd.ClipRect.z - origin.x,
                    cmd.ClipRect.w - origin.y};
    // Our painters run no toolkit callback; ImGui's own reset marker is one
    // too, so neither draws anything.
    if (cmd.UserCallback != nullptr) return {clip, PaintCallback{}};
    return {clip, mesh_of(list, cmd, origin, font_atlas)};
}

ImTextureID current_font_atlas() {
    if (ImGui::GetCurrentContext() == nullptr) qel_cizici::panik("no current ImGui context for the draw data");
    return ImGui::GetIO().Fonts->TexID;
}

}  // namespace

ImGuiFrame frame_from_draw_data(const ImDrawData& data) {
    if (data.FramebufferScale.x != data.FramebufferScale.y)
        qel_cizici::panik("ImGui framebuffer scale differs between x and y: " +
                          std::to_string(data.FramebufferScale.x) + " and " + std::to_string(data.FramebufferScale.y));
    const ImTextureID font_atlas = current_font_atlas();
    ImGuiFrame frame{.primitives = {}, .pixels_per_point = data.FramebufferScale.x};
    for (const ImDrawList* list : std::span(data.CmdLists, static_cast<std::size_t>(data.CmdListsCount)))
        for (const ImDrawCmd& cmd : std::span(list->CmdBuffer.Data, static_cast<std::size_t>(list->CmdBuffer.Size)))
            frame.primitives.push_back(primitive_of(*list, cmd, data.DisplayPos, font_atlas));
    return frame;
}

}  // namespace ui_yazilim
