#include "qel-cizici/ui-yazilim/imgui_frame.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "qel-cizici/panik.hpp"

namespace ui_yazilim {
namespace {

TextureId texture_of(ImTextureID id, ImTextureID font_atlas) {
    if (id == font_atlas) return {TextureId::Kind::managed, 0};
    return {TextureId::Kind::user, reinterpret_cast<std::uintptr_t>(id)};
}

// The toolkit's indices are 16 bits wide; the loops below handle eight of
// them per SSE2 step (every x86-64 has SSE2), since a frame has tens of
// thousands and the compiler leaves such loops scalar at -O2.
static_assert(sizeof(ImDrawIdx) == sizeof(std::uint16_t));

// The toolkit's vertices copy into ours as one block of bytes. Their ImU32
// colours hold R in the low byte: on this little-endian target the bytes in
// memory are R, G, B, A, as in `Rgba`.
static_assert(std::is_trivially_copyable_v<Vertex> && sizeof(ImDrawVert) == sizeof(Vertex) &&
              offsetof(ImDrawVert, uv) == offsetof(Vertex, u) && offsetof(ImDrawVert, col) == offsetof(Vertex, color));
static_assert(std::endian::native == std::endian::little);

__m128i load_8(const ImDrawIdx* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

std::array<std::uint16_t, 8> lanes(__m128i v) {
    std::array<std::uint16_t, 8> values{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values.data()), v);
    return values;
}

// The smallest and the largest index. SSE2 compares 16-bit lanes as signed
// numbers only, so each index is moved by 0x8000 into that order and back.
std::pair<std::uint16_t, std::uint16_t> index_range(std::span<const ImDrawIdx> indices) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i lowest = _mm_set1_epi16(0x7FFF);
    __m128i highest = _mm_set1_epi16(static_cast<short>(0x8000));
    std::size_t i = 0;
    for (; i + 8 <= indices.size(); i += 8) {
        const __m128i biased = _mm_xor_si128(load_8(indices.data() + i), bias);
        lowest = _mm_min_epi16(lowest, biased);
        highest = _mm_max_epi16(highest, biased);
    }
    auto low = std::ranges::min(lanes(_mm_xor_si128(lowest, bias)));
    auto high = std::ranges::max(lanes(_mm_xor_si128(highest, bias)));
    for (; i < indices.size(); ++i) {
        low = std::min(low, indices[i]);
        high = std::max(high, indices[i]);
    }
    return {low, high};
}

// `indices` less `lowest` (none is below it), widened to 32 bits.
void rebase(std::span<const ImDrawIdx> indices, std::uint16_t lowest, std::uint32_t* out) {
    const __m128i offset = _mm_set1_epi16(static_cast<short>(lowest));
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= indices.size(); i += 8) {
        const __m128i rebased = _mm_sub_epi16(load_8(indices.data() + i), offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(rebased, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(rebased, zero));
    }
    for (; i < indices.size(); ++i) out[i] = indices[i] - lowest;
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
    const auto [lowest, highest] = index_range(indices);
    const std::uint64_t first = std::uint64_t{cmd.VtxOffset} + lowest;
    const std::uint64_t last = std::uint64_t{cmd.VtxOffset} + highest;
    if (last >= static_cast<std::uint64_t>(list.VtxBuffer.Size))
        qel_cizici::panik("ImGui draw command reaches past its vertex buffer");
    mesh.indices.resize(indices.size());
    rebase(indices, lowest, mesh.indices.data());
    const std::span used(list.VtxBuffer.Data + first, last - first + 1);
    mesh.vertices.resize(used.size());
    std::memcpy(static_cast<void*>(mesh.vertices.data()), used.data(), used.size_bytes());
    for (Vertex& vertex : mesh.vertices) {
        vertex.x -= origin.x;
        vertex.y -= origin.y;
        // Most vertices are opaque, and those premultiply to themselves.
        if (vertex.color.a != 255) vertex.color = premultiplied(vertex.color);
    }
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
    const std::span lists(data.CmdLists, static_cast<std::size_t>(data.CmdListsCount));
    std::size_t commands = 0;
    for (const ImDrawList* list : lists) commands += static_cast<std::size_t>(list->CmdBuffer.Size);
    frame.primitives.reserve(commands);
    for (const ImDrawList* list : lists)
        for (const ImDrawCmd& cmd : std::span(list->CmdBuffer.Data, static_cast<std::size_t>(list->CmdBuffer.Size)))
            frame.primitives.push_back(primitive_of(*list, cmd, data.DisplayPos, font_atlas));
    return frame;
}

}  // namespace ui_yazilim
