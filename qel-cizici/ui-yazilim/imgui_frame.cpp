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

// Two colours' channels as eight 16-bit lanes (R, G, B, A, R, G, B, A),
// the colour channels multiplied by their alpha and divided by 255 as
// `div255` does; no step passes 16 bits, as 255 × 255 + 128 + 254 < 2^16.
__m128i premultiplied_2(__m128i channels) {
    const __m128i alphas =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i p = _mm_add_epi16(_mm_mullo_epi16(channels, alphas), _mm_set1_epi16(128));
    const __m128i divided = _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
    const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return _mm_or_si128(_mm_and_si128(alpha_lanes, channels), _mm_andnot_si128(alpha_lanes, divided));
}

// Four colours, one per 32-bit lane, premultiplied. Almost every vertex is
// opaque or one of the toolkit's fully transparent smoothing fringes: those
// premultiply to themselves or to nothing, which their alpha byte spread
// over the lane as a mask gives without a multiplication.
__m128i premultiplied_4(__m128i colours) {
    const __m128i alpha_masks = _mm_srai_epi32(colours, 24);
    const __m128i all_set = _mm_cmpeq_epi32(alpha_masks, alpha_masks);
    const __m128i opaque_or_clear =
        _mm_or_si128(_mm_cmpeq_epi32(alpha_masks, _mm_setzero_si128()), _mm_cmpeq_epi32(alpha_masks, all_set));
    if (_mm_movemask_epi8(opaque_or_clear) == 0xFFFF) return _mm_and_si128(colours, alpha_masks);
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(premultiplied_2(_mm_unpacklo_epi8(colours, zero)),
                            premultiplied_2(_mm_unpackhi_epi8(colours, zero)));
}

// Lane `k` of a register of four 32-bit lanes set, the others clear.
template <int k>
__m128i lane() {
    return _mm_slli_si128(_mm_cvtsi32_si128(-1), 4 * k);
}

// Four vertices are 80 bytes, five SSE registers; the colour of the k-th of
// them is lane k of register k + 1. The four colours in one register's
// lanes:
__m128i gathered_colours(__m128i b1, __m128i b2, __m128i b3, __m128i b4) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(lane<0>(), b1), _mm_and_si128(lane<1>(), b2)),
                        _mm_or_si128(_mm_and_si128(lane<2>(), b3), _mm_and_si128(lane<3>(), b4)));
}

// and `block` with its lane `k` taken from `colours`.
template <int k>
__m128i with_colour(__m128i block, __m128i colours) {
    return _mm_or_si128(_mm_andnot_si128(lane<k>(), block), _mm_and_si128(lane<k>(), colours));
}

// The toolkit's vertices into ours with their colours premultiplied, four
// at a time: opaque vertices and transparent fringes come in no order a
// branch per vertex would predict.
void copy_premultiplied(std::span<const ImDrawVert> from, Vertex* to) {
    static_assert(sizeof(ImDrawVert) * 4 == sizeof(__m128i) * 5);
    std::size_t i = 0;
    for (; i + 4 <= from.size(); i += 4) {
        const auto* in = reinterpret_cast<const __m128i*>(from.data() + i);
        auto* out = reinterpret_cast<__m128i*>(to + i);
        const __m128i b1 = _mm_loadu_si128(in + 1);
        const __m128i b2 = _mm_loadu_si128(in + 2);
        const __m128i b3 = _mm_loadu_si128(in + 3);
        const __m128i b4 = _mm_loadu_si128(in + 4);
        const __m128i colours = premultiplied_4(gathered_colours(b1, b2, b3, b4));
        _mm_storeu_si128(out, _mm_loadu_si128(in));
        _mm_storeu_si128(out + 1, with_colour<0>(b1, colours));
        _mm_storeu_si128(out + 2, with_colour<1>(b2, colours));
        _mm_storeu_si128(out + 3, with_colour<2>(b3, colours));
        _mm_storeu_si128(out + 4, with_colour<3>(b4, colours));
    }
    for (; i < from.size(); ++i) {
        std::memcpy(static_cast<void*>(to + i), from.data() + i, sizeof(Vertex));
        to[i].color = premultiplied(to[i].color);
    }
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
    copy_premultiplied(used, mesh.vertices.data());
    // A window's draw data mostly starts at the screen's origin, where no
    // position moves.
    if (origin.x != 0 || origin.y != 0) {
        for (Vertex& vertex : mesh.vertices) {
            vertex.x -= origin.x;
            vertex.y -= origin.y;
        }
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
