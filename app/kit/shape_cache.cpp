#include "app/kit/shape_cache.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

// The owner the kit's context hooks carry, to tell them from others'.
constexpr ImGuiID hook_owner = 0x6B697473;  // "kits"

// The most vertices a build may reserve beyond those it keeps: the
// toolkit's text reserves four per byte of text and gives the unused back,
// and a shape's texts are all in its key.
std::size_t reserve_bound(std::size_t vertices, std::size_t key_bytes) { return vertices + 4 * key_bytes; }

}  // namespace

ShapeCache::ShapeCache(qel_cizici::UiContext& context) : context_(context) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Owner = hook_owner;
    hook.Callback = [](ImGuiContext* toolkit, ImGuiContextHook* self) {
        static_cast<ShapeCache*>(self->UserData)->start_pass(toolkit->DrawListSharedData);
    };
    hook.UserData = this;
    hook_ = ImGui::AddContextHook(context_.imgui(), &hook);
}

ShapeCache::~ShapeCache() { ImGui::RemoveContextHook(context_.imgui(), hook_); }

ShapeCache* ShapeCache::of_current_window() {
    const ImGuiContext* toolkit = ImGui::GetCurrentContext();
    if (toolkit == nullptr) return nullptr;
    // A removed hook stays in the list until the next frame, as a pending
    // removal.
    for (const ImGuiContextHook& hook : toolkit->Hooks) {
        if (hook.Owner == hook_owner && hook.Type == ImGuiContextHookType_NewFramePost) {
            return static_cast<ShapeCache*>(hook.UserData);
        }
    }
    return nullptr;
}

void ShapeCache::start_pass(const ImDrawListSharedData& shared) {
    ++pass_;
    std::string now;
    // A new atlas moves the glyphs and the white texel every shape's
    // texture coordinates point at; the style's tessellation sets the
    // number of points on every curve.
    add_to_key(now, context_.fonts().builds());
    add_to_key(now, shared.CurveTessellationTol);
    add_to_key(now, shared.CircleSegmentMaxError);
    if (now == environment_) return;
    environment_ = std::move(now);
    shapes_.clear();
    vertices_kept_ = 0;
}

ShapeCache::Mark ShapeCache::mark_of(const ImDrawList& painter) {
    return {painter.VtxBuffer.Size, painter.IdxBuffer.Size, painter.CmdBuffer.Size, painter._CmdHeader.VtxOffset,
            painter._VtxCurrentIdx};
}

bool ShapeCache::copied(ImDrawList& painter, std::string_view key) {
    const auto found = shapes_.find(key);
    if (found == shapes_.end()) return false;
    Shape& shape = found->second;
    if (painter._VtxCurrentIdx + reserve_bound(shape.vertices.size(), key.size()) >= (1U << 16)) return false;
    shape.pass = pass_;
    if (shape.vertices.empty()) return true;
    const auto vertices = static_cast<int>(shape.vertices.size());
    painter.PrimReserve(static_cast<int>(shape.indices.size()), vertices);
    std::copy(shape.vertices.begin(), shape.vertices.end(), painter._VtxWritePtr);
    const auto first = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    std::transform(shape.indices.begin(), shape.indices.end(), painter._IdxWritePtr,
                   [first](ImDrawIdx index) { return static_cast<ImDrawIdx>(first + index); });
    painter._VtxWritePtr += vertices;
    painter._IdxWritePtr += shape.indices.size();
    painter._VtxCurrentIdx += static_cast<unsigned>(vertices);
    return true;
}

void ShapeCache::keep(const ImDrawList& painter, std::string key, const Mark& mark) {
    if (painter.CmdBuffer.Size != mark.commands || painter._CmdHeader.VtxOffset != mark.vertex_offset) return;
    const auto vertices = static_cast<std::size_t>(painter.VtxBuffer.Size - mark.vertices);
    if (vertices_kept_ + vertices > shape_vertices_kept) drop_unused();
    if (vertices_kept_ + vertices > shape_vertices_kept) return;
    Shape shape{{painter.VtxBuffer.Data + mark.vertices, painter.VtxBuffer.Data + painter.VtxBuffer.Size},
                {painter.IdxBuffer.Data + mark.indices, painter.IdxBuffer.Data + painter.IdxBuffer.Size},
                pass_};
    for (ImDrawIdx& index : shape.indices) index = static_cast<ImDrawIdx>(index - mark.first_index);
    if (shapes_.emplace(std::move(key), std::move(shape)).second) vertices_kept_ += vertices;
}

void ShapeCache::drop_unused() {
    std::erase_if(shapes_, [this](const auto& entry) { return entry.second.pass + 1 < pass_; });
    vertices_kept_ = 0;
    for (const auto& [key, shape] : shapes_) vertices_kept_ += shape.vertices.size();
}

}  // namespace norvale::kit
