#include "qel-cizici/ui-yazilim/image_quad.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/pool_work.hpp"

namespace ui_yazilim {
namespace {

constexpr float corner_tolerance = 0.001F;
constexpr float smallest_area = 96.0F * 96.0F;
constexpr std::size_t most_indices = 64;
// Rows are copied in pieces of at least 16 (a range splits only above 32).
constexpr std::size_t row_grain = 32;

bool near(float a, float b) { return std::abs(a - b) <= corner_tolerance; }

std::uint32_t clamped_index(std::int64_t i, std::size_t last) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(last)));
}

// The first pixel whose centre is at or after v.
std::size_t first_centre_at(float v) { return static_cast<std::size_t>(saturating_u64(std::ceil(v - 0.5F))); }

std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= ((channel(a, k) * (256 - w) + channel(b, k) * w) >> 8) << (8 * k);
    return out;
}

float triangle_area(std::span<const Vertex, 4> c, std::span<const std::uint32_t> i) {
    const Vertex& p0 = c[i[0]];
    const Vertex& p1 = c[i[1]];
    const Vertex& p2 = c[i[2]];
    return std::abs((p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y)) * 0.5F;
}

struct QuadBox {
    float min_x, min_y, max_x, max_y;
    float left_u = 0, right_u = 0, top_v = 0, bottom_v = 0;
};

QuadBox box_of(std::span<const Vertex, 4> corners) {
    QuadBox b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vertex& c : corners) {
        b.min_x = min_ignoring_nan(b.min_x, c.x);
        b.min_y = min_ignoring_nan(b.min_y, c.y);
        b.max_x = max_ignoring_nan(b.max_x, c.x);
        b.max_y = max_ignoring_nan(b.max_y, c.y);
    }
    return b;
}

// Fills the box's texture coordinates per side: false when a corner is
// off the box, two corners of one side disagree, or a corner is missing.
bool corners_agree(std::span<const Vertex, 4> corners, QuadBox& b) {
    std::array<std::optional<float>, 4> sides;  // left u, right u, top v, bottom v
    unsigned seen = 0;
    const auto agree = [&](std::optional<float>& side, float value) {
        const bool ok = !side || near(*side, value);
        side = value;
        return ok;
    };
    for (const Vertex& c : corners) {
        const bool left = near(c.x, b.min_x);
        const bool top = near(c.y, b.min_y);
        if ((!left && !near(c.x, b.max_x)) || (!top && !near(c.y, b.max_y))) return false;
        if (!agree(sides[left ? 0 : 1], c.u) || !agree(sides[top ? 2 : 3], c.v)) return false;
        seen |= 1U << ((left ? 0U : 1U) + (top ? 0U : 2U));
    }
    if (seen != 15) return false;
    b.left_u = *sides[0];
    b.right_u = *sides[1];
    b.top_v = *sides[2];
    b.bottom_v = *sides[3];
    return true;
}

void check_table(std::span<const SampleStep> table, std::size_t size) {
    for (const SampleStep& s : table)
        if (s.first >= size || s.second >= size) qel_cizici::panik("sample table outside its texture");
}

struct QuadCopy {
    TargetView target;
    const Texture& texture;
    std::size_t x0;
    std::size_t y0;
    std::span<const SampleStep> columns;
    std::span<const SampleStep> rows;
    bool contiguous;
};

void copy_row(const QuadCopy& q, std::size_t y) {
    const SampleStep& r = q.rows[y - q.y0];
    std::uint32_t* out = q.target.data + y * q.target.width + q.x0;
    const std::uint32_t* row0 = q.texture.pixels.data() + std::size_t{r.first} * q.texture.width;
    const std::uint32_t* row1 = q.texture.pixels.data() + std::size_t{r.second} * q.texture.width;
    const std::size_t n = q.columns.size();
    if (q.contiguous) {
        const std::size_t s = q.columns.front().first;
        if (r.weight == 0) std::copy_n(row0 + s, n, out);
        else
            for (std::size_t j = 0; j < n; ++j) out[j] = lerp(row0[s + j], row1[s + j], r.weight);
        return;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const SampleStep& c = q.columns[j];
        const std::uint32_t top = c.weight == 0 ? row0[c.first] : lerp(row0[c.first], row0[c.second], c.weight);
        out[j] = r.weight == 0 ? top : lerp(top, lerp(row1[c.first], row1[c.second], c.weight), r.weight);
    }
}

// The destination rows on the pool, each piece writing only its own rows.
void copy_quad_rows(const QuadCopy& q) {
    check_table(q.columns, q.texture.width);
    check_table(q.rows, q.texture.height);
    if (q.x0 + q.columns.size() > q.target.width || q.y0 + q.rows.size() > q.target.height)
        qel_cizici::panik("image rectangle outside its target");
    run_pieces(q.rows.size() * q.columns.size(), pool_pixels, {q.y0, q.y0 + q.rows.size(), row_grain},
               [&](std::size_t begin, std::size_t end) {
                   for (std::size_t y = begin; y < end; ++y) copy_row(q, y);
               });
}

bool is_white(const Vertex& v) { return std::bit_cast<std::uint32_t>(v.color) == 0xFFFFFFFFU; }

// A mesh's white triangles as one rectangle: its four corners in index
// order, the two triangles over them, and the indices of the others.
struct ImageQuad {
    std::array<Vertex, 4> corners{};
    std::array<std::uint32_t, 6> indices{};
    std::vector<std::uint32_t> others;
};

// Nothing unless the white triangles are exactly two over four vertices.
std::optional<ImageQuad> image_quad_of(const PreparedMesh& mesh) {
    ImageQuad quad;
    std::vector<std::uint32_t> white;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const std::span<const std::uint32_t> triangle(mesh.indices.data() + i, 3);
        const bool all_white = std::ranges::all_of(
            triangle, [&](std::uint32_t k) { return k < mesh.vertices.size() && is_white(mesh.vertices[k]); });
        std::vector<std::uint32_t>& into = all_white ? white : quad.others;
        into.insert(into.end(), triangle.begin(), triangle.end());
    }
    if (white.size() != 6) return std::nullopt;
    std::vector<std::uint32_t> distinct = white;
    std::ranges::sort(distinct);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() != 4) return std::nullopt;
    for (std::size_t k = 0; k < 4; ++k) quad.corners[k] = mesh.vertices[distinct[k]];
    for (std::size_t k = 0; k < 6; ++k)
        quad.indices[k] = static_cast<std::uint32_t>(std::ranges::find(distinct, white[k]) - distinct.begin());
    return quad;
}

}  // namespace

std::vector<SampleStep> sample_table(std::size_t begin, std::size_t end, const SampleAxis& axis, bool nearest) {
    std::vector<SampleStep> table;
    table.reserve(end > begin ? end - begin : 0);
    const std::size_t last = axis.size - 1;
    const auto size = static_cast<float>(axis.size);
    for (std::size_t o = begin; o < end; ++o) {
        const float along = (static_cast<float>(o) + 0.5F - axis.screen_start) / (axis.screen_end - axis.screen_start);
        const float s = ((axis.coordinate_end - axis.coordinate_start) * along + axis.coordinate_start) * size - 0.5F;
        if (nearest) {
            const std::uint32_t k = clamped_index(saturating_i64(std::floor(s + 0.5F)), last);
            table.push_back({k, k, 0});
            continue;
        }
        const float f = std::floor(s);
        auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(saturating_u64((s - f) * 256.0F + 0.5F), 256));
        std::int64_t i = saturating_i64(f);
        if (w >= 256) {
            ++i;
            w = 0;
        }
        table.push_back({clamped_index(i, last), clamped_index(i + 1, last), w});
    }
    return table;
}

bool is_contiguous_run(std::span<const SampleStep> columns) {
    for (std::size_t j = 1; j < columns.size(); ++j)
        if (columns[j].first != columns[j - 1].first + 1) return false;
    return true;
}

bool draw_quad_fast(const Texture& texture, TargetView target, const Rect& clip, std::span<const Vertex, 4> corners,
                    std::span<const std::uint32_t, 6> indices, float dx, float dy) {
    QuadBox b = box_of(corners);
    const float area = (b.max_y - b.min_y) * (b.max_x - b.min_x);
    if (!(area >= smallest_area) || !corners_agree(corners, b)) return false;
    const float a1 = triangle_area(corners, indices.first(3));
    const float a2 = triangle_area(corners, indices.last(3));
    if (!(std::abs(a1 + a2 - area) <= area * 0.001F) || !(std::abs(a1 - a2) <= area * 0.001F)) return false;
    const std::size_t x0 = std::max(first_centre_at(b.min_x + dx), first_centre_at(clip.min_x));
    const std::size_t x1 = std::min({first_centre_at(b.max_x + dx), first_centre_at(clip.max_x), target.width});
    const std::size_t y0 = std::max(first_centre_at(b.min_y + dy), first_centre_at(clip.min_y));
    const std::size_t y1 = std::min({first_centre_at(b.max_y + dy), first_centre_at(clip.max_y), target.height});
    if (x1 <= x0 || y1 <= y0) return true;
    const bool nearest = texture.options.magnification == Filter::nearest;
    const std::vector<SampleStep> columns =
        sample_table(x0, x1, {b.min_x + dx, b.max_x + dx, b.left_u, b.right_u, texture.width}, nearest);
    const std::vector<SampleStep> rows =
        sample_table(y0, y1, {b.min_y + dy, b.max_y + dy, b.top_v, b.bottom_v, texture.height}, nearest);
    const bool contiguous =
        std::ranges::all_of(columns, [](const SampleStep& c) { return c.weight == 0; }) && is_contiguous_run(columns);
    copy_quad_rows({target, texture, x0, y0, columns, rows, contiguous});
    return true;
}

bool draw_image_quad(SimdLevel level, const TextureStore& textures, const MeshDraw& draw) {
    const PreparedMesh& mesh = *draw.mesh;
    if (!draw.flags.triangle_shortcuts || mesh.texture == TextureId{} || mesh.indices.size() > most_indices ||
        mesh.indices.size() % 3 != 0)
        return false;
    const Texture* texture = textures.find(mesh.texture);
    if (texture == nullptr || texture->options.wrap != Wrap::clamp_to_edge || texture->width == 0 ||
        texture->height == 0)
        return false;
    const std::optional<ImageQuad> quad = image_quad_of(mesh);
    if (!quad ||
        !draw_quad_fast(*texture, draw.target, draw.clip, quad->corners, quad->indices, draw.offset_x, draw.offset_y))
        return false;
    if (quad->others.empty()) return true;
    const PreparedMesh rest{mesh.texture, quad->others, mesh.vertices};
    MeshDraw on_top = draw;
    on_top.mesh = &rest;
    draw_mesh(level, 8, textures, on_top);
    return true;
}

}  // namespace ui_yazilim
