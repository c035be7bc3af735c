#include "app/kit/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/kit/paint.hpp"
#include "app/kit/shape_cache.hpp"

namespace norvale::kit {
namespace {

constexpr float degree = std::numbers::pi_v<float> / 180;
constexpr Colour white{255, 255, 255, 255};

// `count` points on a circle of `radius` from `from` degrees in steps of `step`.
std::vector<ImVec2> arc(ImVec2 centre, float radius, float from, float step, int count) {
    std::vector<ImVec2> points;
    for (int i = 0; i < count; ++i) {
        const float angle = (from + step * static_cast<float>(i)) * degree;
        points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return points;
}

void draw_rect(ImDrawList& painter, ImVec2 centre, ImVec2 size, float radius, Stroke s) {
    if (s.width <= 0) return;
    painter.AddRect({centre.x - size.x / 2, centre.y - size.y / 2}, {centre.x + size.x / 2, centre.y + size.y / 2},
                    packed(s.colour), radius, ImDrawFlags_None, s.width);
}

}  // namespace

bool is_macos(std::string_view os_name) {
    constexpr std::string_view name = "macos";
    const auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return os_name.size() == name.size() &&
           std::equal(name.begin(), name.end(), os_name.begin(), [&](char a, char b) { return a == ascii_lower(b); });
}

void draw_arrow_icon(ImDrawList& painter, float cx, float cy, Colour colour, bool up) {
    const CachedShape cached(painter, draw_arrow_icon, cx, cy, colour, up);
    if (cached.copied()) return;
    const float d = up ? -6 : 6;
    const Stroke s = stroke(1.8F, colour);
    draw_line(painter, {cx, cy - d}, {cx, cy + d}, s);
    const std::array<ImVec2, 3> head{{{cx - 3.6F, cy + 0.35F * d}, {cx, cy + d}, {cx + 3.6F, cy + 0.35F * d}}};
    draw_path(painter, head, false, s);
}

void draw_os_icon(ImDrawList& painter, float cx, float cy, float d, std::string_view os_name) {
    const CachedShape cached(painter, draw_os_icon, cx, cy, d, os_name);
    if (cached.copied()) return;
    const Stroke s = stroke(2.6F, white);
    if (is_macos(os_name)) {
        const ImVec2 screen{cx, cy - 0.08F * d};
        draw_rect(painter, screen, {0.82F * d, 0.52F * d}, std::round(0.06F * d), s);
        const float bottom = screen.y + 0.26F * d;
        painter.AddRectFilled({cx - 0.52F * d, bottom + 0.06F * d}, {cx + 0.52F * d, bottom + 0.12F * d}, packed(white),
                              std::round(0.03F * d));
        return;
    }
    const ImVec2 screen{cx, cy - 0.1F * d};
    draw_rect(painter, screen, {d, 0.62F * d}, std::round(0.07F * d), s);
    const float bottom = screen.y + 0.31F * d;
    const float foot = bottom + 0.18F * d;
    draw_line(painter, {cx, bottom}, {cx, foot}, s);
    draw_line(painter, {cx - 0.2F * d, foot}, {cx + 0.2F * d, foot}, s);
}

void draw_shield_check_icon(ImDrawList& painter, float cx, float cy, float c, Colour colour) {
    const CachedShape cached(painter, draw_shield_check_icon, cx, cy, c, colour);
    if (cached.copied()) return;
    const std::array<ImVec2, 6> shield{{{cx, cy - c},
                                        {cx + 0.82F * c, cy - 0.62F * c},
                                        {cx + 0.72F * c, cy + 0.2F * c},
                                        {cx, cy + c},
                                        {cx - 0.72F * c, cy + 0.2F * c},
                                        {cx - 0.82F * c, cy - 0.62F * c}}};
    draw_path(painter, shield, true, stroke(1.4F, colour));
    const float l = 0.45F * c;
    const float y = cy + 0.02F * c;
    const std::array<ImVec2, 3> check{{{cx - l, y}, {cx - 0.3F * l, y + 0.7F * l}, {cx + l, y - 0.7F * l}}};
    draw_path(painter, check, false, stroke(1.5F, colour));
}

void draw_refresh_icon(ImDrawList& painter, float cx, float cy, float c, Colour colour) {
    const CachedShape cached(painter, draw_refresh_icon, cx, cy, c, colour);
    if (cached.copied()) return;
    const std::vector<ImVec2> points = arc({cx, cy}, c, -63, 14.4F, 21);
    draw_path(painter, points, false, stroke(1.5F, colour));
    const ImVec2 a = points.front();
    const std::array<ImVec2, 3> head{
        {{a.x - 0.45F * c, a.y - 0.15F * c}, {a.x + 0.25F * c, a.y - 0.45F * c}, {a.x + 0.2F * c, a.y + 0.35F * c}}};
    fill_convex(painter, head, colour);
}

void draw_speaker_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour, bool on) {
    const CachedShape cached(painter, draw_speaker_icon, cx, cy, s, colour, on);
    if (cached.copied()) return;
    const std::array<ImVec2, 6> body{{{cx - s, cy - 0.35F * s},
                                      {cx - 0.45F * s, cy - 0.35F * s},
                                      {cx + 0.05F * s, cy - s},
                                      {cx + 0.05F * s, cy + s},
                                      {cx - 0.45F * s, cy + 0.35F * s},
                                      {cx - s, cy + 0.35F * s}}};
    draw_path(painter, body, true, stroke(1.5F, colour));
    if (on) {
        const Stroke wave = stroke(1.4F, colour);
        const std::array<ImVec2, 3> near{
            {{cx + 0.575F * s, cy - 0.45F * s}, {cx + 0.825F * s, cy}, {cx + 0.575F * s, cy + 0.45F * s}}};
        const std::array<ImVec2, 3> far{
            {{cx + 0.75F * s, cy - 0.8F * s}, {cx + s, cy}, {cx + 0.75F * s, cy + 0.8F * s}}};
        draw_path(painter, near, false, wave);
        draw_path(painter, far, false, wave);
        return;
    }
    const Stroke cross = stroke(1.6F, colour);
    draw_line(painter, {cx + 0.4F * s, cy - 0.55F * s}, {cx + 1.15F * s, cy + 0.55F * s}, cross);
    draw_line(painter, {cx + 1.15F * s, cy - 0.55F * s}, {cx + 0.4F * s, cy + 0.55F * s}, cross);
}

void draw_broadcast_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour) {
    const CachedShape cached(painter, draw_broadcast_icon, cx, cy, s, colour);
    if (cached.copied()) return;
    fill_circle(painter, {cx, cy}, 0.18F * s, colour);
    const Stroke wave = stroke(1.6F, colour);
    constexpr float half_span = 48.6F;
    for (const float radius : {0.5F * s, 0.9F * s}) {
        for (const float middle : {180.0F, 0.0F}) {
            draw_path(painter, arc({cx, cy}, radius, middle - half_span, half_span / 5, 11), false, wave);
        }
    }
}

void draw_microphone_icon(ImDrawList& painter, float cx, float cy, Colour colour, bool on) {
    const CachedShape cached(painter, draw_microphone_icon, cx, cy, colour, on);
    if (cached.copied()) return;
    draw_rect(painter, {cx, cy - 1.875F}, {6, 9}, 3, stroke(1.5F, colour));
    const Stroke holder = stroke(1.4F, colour);
    const std::array<ImVec2, 4> cradle{
        {{cx - 5.25F, cy + 1.5F}, {cx - 5.25F, cy + 3.375F}, {cx + 5.25F, cy + 3.375F}, {cx + 5.25F, cy + 1.5F}}};
    draw_path(painter, cradle, false, holder);
    draw_line(painter, {cx, cy + 3.375F}, {cx, cy + 7.5F}, holder);
    if (!on) draw_line(painter, {cx - 6.75F, cy - 6.75F}, {cx + 6.75F, cy + 6.75F}, stroke(1.7F, colour));
}

void draw_document_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour) {
    const CachedShape cached(painter, draw_document_icon, cx, cy, s, colour);
    if (cached.copied()) return;
    const std::array<ImVec2, 5> page{{{cx - 0.7F * s, cy - 0.9F * s},
                                      {cx + 0.2F * s, cy - 0.9F * s},
                                      {cx + 0.7F * s, cy - 0.4F * s},
                                      {cx + 0.7F * s, cy + 0.9F * s},
                                      {cx - 0.7F * s, cy + 0.9F * s}}};
    draw_path(painter, page, true, stroke(1.5F, colour));
    const std::array<ImVec2, 3> fold{
        {{cx + 0.2F * s, cy - 0.9F * s}, {cx + 0.2F * s, cy - 0.4F * s}, {cx + 0.7F * s, cy - 0.4F * s}}};
    draw_path(painter, fold, false, stroke(1.2F, colour));
}

void draw_star_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour, bool filled) {
    const CachedShape cached(painter, draw_star_icon, cx, cy, s, colour, filled);
    if (cached.copied()) return;
    std::vector<ImVec2> points;
    for (int i = 0; i < 10; ++i) {
        const float radius = i % 2 == 0 ? s : 0.45F * s;
        const float angle = (-90 + 36 * static_cast<float>(i)) * degree;
        points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    if (!filled) {
        draw_path(painter, points, true, stroke(1.4F, colour));
        return;
    }
    // A star is not convex: a fan from its centre fills it.
    std::vector<MeshVertex> vertices{{{cx, cy}, colour}};
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t i = 1; i <= 10; ++i) {
        vertices.push_back({points[i - 1], colour});
        triangles.insert(triangles.end(), {0, i, i < 10 ? i + 1 : 1});
    }
    draw_mesh(painter, vertices, triangles);
}

void draw_notice_mark(ImDrawList& painter, float cx, float cy, Colour colour) {
    const CachedShape cached(painter, draw_notice_mark, cx, cy, colour);
    if (cached.copied()) return;
    draw_circle(painter, {cx, cy}, 7.5F, stroke(1.5F, colour));
    draw_line(painter, {cx, cy - 3.75F}, {cx, cy + 1.125F}, stroke(1.8F, colour));
    fill_circle(painter, {cx, cy + 3.75F}, 1.3F, colour);
}

}  // namespace norvale::kit
