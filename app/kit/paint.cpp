#include "app/kit/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/kit/shape_cache.hpp"

namespace norvale::kit {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

bool transparent(Colour c) { return c == Colour{0, 0, 0, 0}; }

// The graded colour at height `y` of a rectangle from `top_y`, `height` high.
Colour graded(Colour top, Colour bottom, float top_y, float height, float y) {
    return brand::mix(top, bottom, std::clamp((y - top_y) / height, 0.0F, 1.0F));
}

}  // namespace

Stroke stroke(float width, Colour colour) { return {transparent(colour) ? 0 : width, colour}; }

void draw_line(ImDrawList& painter, ImVec2 from, ImVec2 to, Stroke s) {
    if (s.width > 0) painter.AddLine(from, to, packed(s.colour), s.width);
}

void draw_path(ImDrawList& painter, std::span<const ImVec2> points, bool closed, Stroke s) {
    if (s.width <= 0 || points.empty()) return;
    painter.AddPolyline(points.data(), static_cast<int>(points.size()), packed(s.colour),
                        closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
}

void fill_convex(ImDrawList& painter, std::span<const ImVec2> points, Colour fill) {
    painter.AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), packed(fill));
}

void draw_circle(ImDrawList& painter, ImVec2 centre, float radius, Stroke s) {
    if (s.width > 0) painter.AddCircle(centre, radius, packed(s.colour), 0, s.width);
}

void fill_circle(ImDrawList& painter, ImVec2 centre, float radius, Colour fill) {
    painter.AddCircleFilled(centre, radius, packed(fill));
}

void draw_mesh(ImDrawList& painter, std::span<const MeshVertex> vertices, std::span<const std::uint32_t> triangles) {
    if (vertices.empty() || triangles.empty()) return;
    const ImVec2 uv = painter._Data->TexUvWhitePixel;
    // Reserving may start a new vertex offset, so the first index is read after it.
    painter.PrimReserve(static_cast<int>(triangles.size()), static_cast<int>(vertices.size()));
    const auto first = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    for (const MeshVertex& v : vertices) painter.PrimWriteVtx(v.position, uv, packed(v.colour));
    for (const std::uint32_t index : triangles) painter.PrimWriteIdx(static_cast<ImDrawIdx>(first + index));
}

void arc_points(std::vector<ImVec2>& points, ImVec2 centre, float radius, float start) {
    if (radius <= 0) {
        points.push_back(centre);
        return;
    }
    for (int k = 0; k <= 8; ++k) {
        const float angle = start + static_cast<float>(k) * pi / 16;
        points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
}

void fill_gradient_rounded_rect(ImDrawList& painter, ImRect rect, float top_radius, float bottom_radius, Colour top,
                                Colour bottom) {
    const CachedShape cached(painter, fill_gradient_rounded_rect, rect, top_radius, bottom_radius, top, bottom);
    if (cached.copied()) return;
    std::vector<ImVec2> outline;
    arc_points(outline, {rect.Min.x + top_radius, rect.Min.y + top_radius}, top_radius, pi);
    arc_points(outline, {rect.Max.x - top_radius, rect.Min.y + top_radius}, top_radius, 1.5F * pi);
    arc_points(outline, {rect.Max.x - bottom_radius, rect.Max.y - bottom_radius}, bottom_radius, 0);
    arc_points(outline, {rect.Min.x + bottom_radius, rect.Max.y - bottom_radius}, bottom_radius, 0.5F * pi);
    const float height = std::max(rect.GetHeight(), 1.0F);
    const auto colour_at = [&](ImVec2 p) { return graded(top, bottom, rect.Min.y, height, p.y); };
    std::vector<MeshVertex> vertices{{rect.GetCenter(), colour_at(rect.GetCenter())}};
    std::vector<std::uint32_t> triangles;
    const auto count = static_cast<std::uint32_t>(outline.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        vertices.push_back({outline[i], colour_at(outline[i])});
        triangles.insert(triangles.end(), {0, i + 1, i + 1 < count ? i + 2 : 1});
    }
    draw_mesh(painter, vertices, triangles);
}

void draw_soft_halo(ImDrawList& painter, ImVec2 centre, float radius) {
    const CachedShape cached(painter, draw_soft_halo, centre, radius);
    if (cached.copied()) return;
    constexpr std::array<float, 10> factors{1.0F, 0.915F, 0.83F, 0.745F, 0.66F, 0.575F, 0.49F, 0.405F, 0.32F, 0.235F};
    constexpr std::array<std::uint8_t, 10> alphas{9, 9, 10, 10, 10, 10, 11, 11, 11, 12};
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const std::uint8_t a = alphas[i];
        fill_circle(painter, centre, radius * factors[i], {a, a, a, a});
    }
}

float ease_out_cubic(float t) { return 1 + (t - 1) * (t - 1) * (t - 1); }

}  // namespace norvale::kit
