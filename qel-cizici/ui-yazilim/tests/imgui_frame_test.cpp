#include "qel-cizici/ui-yazilim/imgui_frame.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <variant>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"
#include "qel-cizici/ui-yazilim/tests/imgui_context.hpp"

namespace ui_yazilim {
namespace {

using testing::ImGuiContextScope;

const Mesh& mesh_at(const ImGuiFrame& frame, std::size_t i) { return std::get<Mesh>(frame.primitives.at(i).primitive); }

// Draws into the foreground list, which Render() hands over as it is.
ImDrawList& foreground() { return *ImGui::GetForegroundDrawList(); }

const ImDrawData& rendered() {
    ImGui::Render();
    return *ImGui::GetDrawData();
}

TEST(ImGuiFrame, EveryCommandKeepsItsOwnVerticesBeyondSixteenBitIndices) {
    const ImGuiContextScope context;
    ImGui::NewFrame();
    // 20,000 quads of 4 vertices: past 65,536 vertices ImGui starts new
    // commands with a vertex offset instead of 32-bit indices.
    for (int i = 0; i < 20'000; ++i) {
        const auto x = static_cast<float>(i % 200) * 4;
        const auto y = static_cast<float>(i / 200) * 4;
        foreground().AddRectFilled({x, y}, {x + 3, y + 3}, IM_COL32(i % 256, 255 - i % 256, 7, 255));
    }
    ImDrawData data = rendered();
    data.DisplayPos = {100, 50};
    const ImGuiFrame frame = frame_from_draw_data(data);

    std::size_t primitive = 0;
    bool saw_offset = false;
    for (const ImDrawList* list : std::span(data.CmdLists, static_cast<std::size_t>(data.CmdListsCount))) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            saw_offset = saw_offset || cmd.VtxOffset > 0;
            const Mesh& mesh = mesh_at(frame, primitive++);
            ASSERT_EQ(mesh.indices.size(), cmd.ElemCount);
            for (std::size_t k = 0; k < cmd.ElemCount; ++k) {
                const ImDrawVert& source = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + k]];
                const Vertex& got = mesh.vertices.at(mesh.indices[k]);
                ASSERT_EQ(got.x, source.pos.x - 100);
                ASSERT_EQ(got.y, source.pos.y - 50);
                ASSERT_EQ(got.color, std::bit_cast<Rgba>(source.col));  // opaque: premultiplying changes nothing
            }
            // Only the command's own range of vertices is copied.
            EXPECT_LE(mesh.vertices.size(), cmd.ElemCount);
        }
    }
    EXPECT_TRUE(saw_offset);
    EXPECT_EQ(primitive, frame.primitives.size());
    EXPECT_GT(frame.primitives.size(), 1U);
}

// A command's index range and its rebased indices, whatever the count (the
// conversion takes eight indices a step, then the rest one by one) and
// wherever the smallest and the largest index lie, on both sides of 0x8000.
TEST(ImGuiFrame, IndicesAreRangedAndRebasedWhereverTheirExtremesLie) {
    struct Case {
        int count;
        int lowest_at;
        int highest_at;
    };
    constexpr ImDrawIdx lowest = 0x7FF0;
    constexpr ImDrawIdx highest = 0x8010;
    for (const auto [count, lowest_at, highest_at] :
         {Case{3, 0, 2}, Case{8, 7, 0}, Case{11, 10, 9}, Case{16, 3, 12}, Case{27, 26, 1}}) {
        SCOPED_TRACE(count);
        const ImGuiContextScope context;
        ImGui::NewFrame();
        ImDrawList& list = foreground();
        list.PrimReserve(count, highest + 1);
        for (int v = 0; v <= highest; ++v) list.PrimWriteVtx({static_cast<float>(v), 0}, {}, IM_COL32_WHITE);
        std::vector<ImDrawIdx> written;
        for (int k = 0; k < count; ++k) {
            const auto between = static_cast<ImDrawIdx>(lowest + 1 + k % (highest - lowest - 1));
            written.push_back(k == lowest_at ? lowest : k == highest_at ? highest : between);
            list.PrimWriteIdx(written.back());
        }
        const ImGuiFrame frame = frame_from_draw_data(rendered());

        ASSERT_EQ(frame.primitives.size(), 1U);
        const Mesh& mesh = mesh_at(frame, 0);
        ASSERT_EQ(mesh.vertices.size(), std::size_t{highest - lowest + 1U});
        EXPECT_EQ(mesh.vertices.front().x, lowest);
        ASSERT_EQ(mesh.indices.size(), written.size());
        for (std::size_t k = 0; k < written.size(); ++k) EXPECT_EQ(mesh.indices[k], written[k] - lowest) << k;
    }
}

// Every colour premultiplies as `premultiplied` says, at every place in
// the four-vertex steps the conversion takes and in the vertices left over
// after them: each alpha with channels of 0, 255 and between, then steps
// of only opaque and fully transparent vertices (the toolkit's fills and
// their fringes), which take a shorter way.
TEST(ImGuiFrame, EveryVertexColourIsPremultipliedExactly) {
    const ImGuiContextScope context;
    ImGui::NewFrame();
    ImDrawList& list = foreground();
    constexpr int count = 256 * 3 + 3;
    list.PrimReserve(count, count);
    for (int i = 0; i < count; ++i) {
        const auto alpha = static_cast<ImU32>(i < 512 ? i % 256 : (i % 3 == 0 ? 0 : 255));
        const auto channel = static_cast<ImU32>(i * 7 % 256);
        list.PrimWriteVtx({static_cast<float>(i), 0}, {0, 0}, IM_COL32(channel, 255 - channel, i / 256 * 127, alpha));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(i));
    }
    const ImDrawData& data = rendered();
    const ImGuiFrame frame = frame_from_draw_data(data);
    const Mesh& mesh = mesh_at(frame, 0);
    const ImDrawList& drawn = *data.CmdLists[data.CmdListsCount - 1];
    ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const ImDrawVert& source = drawn.VtxBuffer[static_cast<int>(i)];
        ASSERT_EQ(mesh.vertices[i].color, premultiplied(std::bit_cast<Rgba>(source.col))) << i;
        ASSERT_EQ(mesh.vertices[i].x, source.pos.x) << i;
    }
}

TEST(ImGuiFrame, CallbacksKeepTheirPlaceBetweenDraws) {
    const ImGuiContextScope context;
    ImGui::NewFrame();
    ImDrawList& list = foreground();
    list.AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
    list.AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    list.AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    list.AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
    const ImGuiFrame frame = frame_from_draw_data(rendered());

    std::vector<bool> is_callback;
    for (const ClippedPrimitive& p : frame.primitives)
        is_callback.push_back(std::holds_alternative<PaintCallback>(p.primitive));
    EXPECT_EQ(is_callback, (std::vector<bool>{false, true, false, true, false}));
}

TEST(ImGuiFrame, ColoursTexturesClipAndScale) {
    const ImGuiContextScope context;
    ImGui::NewFrame();
    ImDrawList& list = foreground();
    list.PushClipRect({5, 6}, {70, 80});
    list.AddRectFilled({10, 10}, {20, 20}, IM_COL32(255, 128, 0, 128));
    list.AddImage(reinterpret_cast<ImTextureID>(std::uintptr_t{42}), {30, 30}, {40, 40});
    list.PopClipRect();
    ImDrawData data = rendered();
    data.DisplayPos = {1, 2};
    data.FramebufferScale = {2, 2};
    const ImGuiFrame frame = frame_from_draw_data(data);

    ASSERT_EQ(frame.primitives.size(), 2U);
    EXPECT_EQ(frame.pixels_per_point, 2);
    EXPECT_EQ(frame.primitives[0].clip, (Rect{4, 4, 69, 78}));
    EXPECT_EQ(mesh_at(frame, 0).texture, (TextureId{TextureId::Kind::managed, 0}));
    EXPECT_EQ(mesh_at(frame, 0).vertices.at(0).color, (Rgba{128, 64, 0, 128}));
    EXPECT_EQ(mesh_at(frame, 1).texture, (TextureId{TextureId::Kind::user, 42}));
}

std::vector<std::uint32_t> painted(const ImGuiFrame& frame, std::size_t width, std::size_t height) {
    MeshRasterizer r(false, {.parallel = false, .draw = {}, .simd_level = std::nullopt});
    testing::Canvas canvas(width, height);
    r.paint(canvas.view(), frame.primitives, ImGuiContextScope::font_atlas_texture(), frame.pixels_per_point);
    return canvas.pixels;
}

TEST(ImGuiFrame, AntialiasedShapesStayInsideTheirFringeAndPremultiplied) {
    const ImGuiContextScope context({64, 64});
    ImGui::NewFrame();
    foreground().AddRectFilled({10.3F, 12.6F}, {50.2F, 40.7F}, IM_COL32_WHITE, 6);
    foreground().AddRect({4.5F, 4.5F}, {58.5F, 58.5F}, IM_COL32(255, 255, 255, 200), 0, 0, 1.5F);
    const std::vector<std::uint32_t> pixels = painted(frame_from_draw_data(rendered()), 64, 64);
    for (std::size_t y = 0; y < 64; ++y)
        for (std::size_t x = 0; x < 64; ++x) {
            const std::uint32_t p = pixels[y * 64 + x];
            const auto a = p >> 24;
            // Straight fringe colours would add white where alpha is near 0.
            ASSERT_TRUE((p & 0xFFU) <= a && (p >> 8 & 0xFFU) <= a && (p >> 16 & 0xFFU) <= a) << x << "," << y;
            const bool near_outline =
                x >= 2 && x <= 61 && y >= 2 && y <= 61 && !(x >= 7 && x <= 56 && y >= 7 && y <= 56);
            const bool near_fill = x >= 9 && x <= 51 && y >= 11 && y <= 41;
            if (!near_outline && !near_fill) {
                ASSERT_EQ(p, 0U) << x << "," << y;
            }
        }
    EXPECT_EQ(pixels[25 * 64 + 30], 0xFFFFFFFFU);
}

TEST(ImGuiFrame, PaintingSkipsCallbacks) {
    const ImGuiContextScope context({32, 32});
    ImGui::NewFrame();
    foreground().AddCircleFilled({16, 16}, 9, IM_COL32(200, 100, 50, 180));
    foreground().AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    foreground().AddLine({0, 0}, {31, 20}, IM_COL32(20, 200, 90, 255), 2);
    ImGuiFrame frame = frame_from_draw_data(rendered());
    const std::vector<std::uint32_t> with_callback = painted(frame, 32, 32);
    std::erase_if(frame.primitives,
                  [](const ClippedPrimitive& p) { return std::holds_alternative<PaintCallback>(p.primitive); });
    EXPECT_EQ(painted(frame, 32, 32), with_callback);
    EXPECT_NE(with_callback[16 * 32 + 16], 0U);
}

TEST(ImGuiFrame, UnequalFramebufferScaleIsAFault) {
    const ImGuiContextScope context;
    ImGui::NewFrame();
    ImDrawData data = rendered();
    data.FramebufferScale = {1, 2};
    EXPECT_THROW(frame_from_draw_data(data), qel_cizici::Panik);
}

}  // namespace
}  // namespace ui_yazilim
