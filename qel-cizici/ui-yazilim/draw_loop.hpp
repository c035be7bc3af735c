// The draw loop and its kernels, written once and compiled once per
// instruction-set build (draw_baseline.cpp, draw_sse41.cpp, draw_avx2.cpp):
// the general triangle rasterizer, the five specialised triangle fills, the
// three rectangle fills and the triangle walk that picks among them. The
// builds differ only in `Simd`; decisions and constants are shared, so all
// of them draw identical bytes.
#pragma once

#include <cstdint>

#include "qel-cizici/ui-yazilim/draw_builds.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/simd_ops.hpp"
#include "qel-cizici/ui-yazilim/texel_sampling.hpp"
#include "qel-cizici/ui-yazilim/texture.hpp"
#include "qel-cizici/ui-yazilim/triangle_params.hpp"
#include "qel-cizici/ui-yazilim/triangle_setup.hpp"

namespace ui_yazilim {
inline namespace UI_YAZILIM_ISA {

inline float absolute(float v) { return v < 0.0F ? -v : v; }
inline float fraction(float s) { return s - __builtin_floorf(s); }

inline std::uint32_t* run_at(const TargetView& target, std::int64_t row, std::int64_t column, std::int64_t count) {
    const auto first = static_cast<std::size_t>(row) * target.width + static_cast<std::size_t>(column);
    if (first + static_cast<std::size_t>(count) > target.len) index_out_of_range("pixel run outside its target");
    return target.data + first;
}

// An attribute plane walked over the rows of a triangle's box, its four
// channels in the lanes of one SSE register: per lane the f32 operations of
// one channel, so the values are the scalar walk's.
struct PlaneWalk {
    AttributePlane plane;

    __m128 at(std::int64_t start) const {
        return _mm_add_ps(_mm_loadu_ps(plane.row_start.data()),
                          _mm_mul_ps(_mm_set1_ps(static_cast<float>(start)), _mm_loadu_ps(plane.x_step.data())));
    }
    void step(__m128& value) const { value = _mm_add_ps(value, _mm_loadu_ps(plane.x_step.data())); }
    void next_row() {
        for (std::size_t k = 0; k < 4; ++k) plane.row_start[k] += plane.y_step[k];
    }
};

inline float lane_0(__m128 v) { return _mm_cvtss_f32(v); }
inline float lane_1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

// Four interpolated channels in [0, 1] as bytes: above 1 gives 255, below 0
// and NaN give 0, else rounded half up in f32 (trunc(c × 255 + 0.5), the
// floor of a positive value).
inline __m128i channel_bytes(__m128 c) {
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(c, _mm_set1_ps(1.0F)));
    const __m128 clamped = _mm_and_ps(_mm_cmpgt_ps(c, _mm_setzero_ps()), c);
    const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0F)), _mm_set1_ps(0.5F)));
    return _mm_or_si128(_mm_andnot_si128(above, bytes), _mm_and_si128(above, _mm_set1_epi32(255)));
}

// Each channel div255(byte of the colour × texel).
inline std::uint32_t shaded(__m128 colour, std::uint32_t texel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes16 = _mm_packs_epi32(channel_bytes(colour), zero);
    const __m128i texel16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(texel)), zero);
    const __m128i product = div255_16(_mm_mullo_epi16(bytes16, texel16));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(product, zero)));
}

// Pixels made one at a time, then put onto the target at the build's
// width: `make()` gives the run's next pixel, `put(pixels, made, n)` puts n
// of them, `run_batch` at a time.
constexpr std::size_t run_batch = 64;

template <class Make, class Put>
void batched_run(std::uint32_t* pixels, std::size_t count, Make make, Put put) {
    std::array<std::uint32_t, run_batch> made{};
    for (std::size_t x = 0; x < count; x += run_batch) {
        const std::size_t n = count - x < run_batch ? count - x : run_batch;
        for (std::size_t k = 0; k < n; ++k) made[k] = make();
        put(pixels + x, made.data(), n);
    }
}

inline std::size_t span_length(Span span) { return static_cast<std::size_t>(span.end - span.start); }

inline void over_run(std::uint32_t* pixels, const std::uint32_t* made, std::size_t n) { Simd::over(pixels, made, n); }
inline void store_run(std::uint32_t* pixels, const std::uint32_t* made, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) pixels[k] = made[k];
}

inline std::array<Attribute, 3> uv_attributes(const TriangleParams& p) {
    return {{{p.uvs[0], p.uvs[1], 0, 0}, {p.uvs[2], p.uvs[3], 0, 0}, {p.uvs[4], p.uvs[5], 0, 0}}};
}

// Every covered run of the triangle, row by row: `shade.start(setup)` once,
// then `shade.run(row pixels from xs, span)` per run and `shade.next_row()`
// after every row of the box, rows without pixels included.
template <int P, class Shade>
void traverse(const TargetView& target, const TriangleParams& p, Shade& shade) {
    const EdgeSetup setup = setup_triangle<P>(p.clip, p.positions);
    if (!setup.visible) return;
    const std::array<EdgeDivisor, 3> divisors{EdgeDivisor::for_step(setup.edges[0].x_step),
                                              EdgeDivisor::for_step(setup.edges[1].x_step),
                                              EdgeDivisor::for_step(setup.edges[2].x_step)};
    shade.start(setup);
    std::array<std::uint64_t, 3> values{};
    for (std::size_t k = 0; k < 3; ++k) values[k] = static_cast<std::uint64_t>(setup.edges[k].value);
    const std::int64_t n = setup.xe - setup.xs;
    for (std::int64_t row = setup.ys; row < setup.ye; ++row) {
        std::array<std::int64_t, 3> biased{};
        for (std::size_t k = 0; k < 3; ++k)
            biased[k] = static_cast<std::int64_t>(
                values[k] + static_cast<std::uint64_t>(static_cast<std::int64_t>(setup.biases[k])));
        if (const auto span = row_span(biased, setup.edges, n, divisors))
            shade.run(run_at(target, row, setup.xs + span->start, span->end - span->start) - span->start, *span);
        shade.next_row();
        for (std::size_t k = 0; k < 3; ++k) values[k] += static_cast<std::uint64_t>(setup.edges[k].y_step);
    }
}

struct SolidShade {
    std::uint32_t solid;
    bool blend;
    void start(const EdgeSetup&) {}
    void run(std::uint32_t* row, Span span) const {
        const auto count = static_cast<std::size_t>(span.end - span.start);
        if (blend) Simd::over_constant(row + span.start, count, solid);
        else Simd::fill(row + span.start, count, solid);
    }
    void next_row() {}
};

// Interpolated vertex colour times one constant texel.
struct GouraudShade {
    const TriangleParams& p;
    bool blend;
    PlaneWalk colour{};
    void start(const EdgeSetup& setup) { colour.plane = attribute_planes(setup, p.colors); }
    void run(std::uint32_t* row, Span span) const {
        __m128 c = colour.at(span.start);
        const auto make = [&] {
            const std::uint32_t s = shaded(c, p.texel);
            colour.step(c);
            return s;
        };
        if (blend) batched_run(row + span.start, span_length(span), make, over_run);
        else batched_run(row + span.start, span_length(span), make, store_run);
    }
    void next_row() { colour.next_row(); }
};

// A texel per pixel times one constant colour.
struct TintedTextureShade {
    const TriangleParams& p;
    const Texture& texture;
    PlaneWalk uv{};
    void start(const EdgeSetup& setup) { uv.plane = attribute_planes(setup, uv_attributes(p)); }
    void run(std::uint32_t* row, Span span) const {
        __m128 t = uv.at(span.start);
        batched_run(
            row + span.start, span_length(span),
            [&] {
                const std::uint32_t texel = sample_at(texture, lane_0(t), lane_1(t));
                uv.step(t);
                return texel;
            },
            [&](std::uint32_t* pixels, const std::uint32_t* texels, std::size_t n) {
                Simd::tinted_over(pixels, texels, n, p.color);
            });
    }
    void next_row() { uv.next_row(); }
};

// The general case: interpolated colour times a texel per pixel.
struct RasterShade {
    const TriangleParams& p;
    const Texture& texture;
    PlaneWalk colour{};
    PlaneWalk uv{};
    void start(const EdgeSetup& setup) {
        colour.plane = attribute_planes(setup, p.colors);
        uv.plane = attribute_planes(setup, uv_attributes(p));
    }
    void run(std::uint32_t* row, Span span) const {
        __m128 c = colour.at(span.start);
        __m128 t = uv.at(span.start);
        const auto make = [&] {
            const std::uint32_t s = shaded(c, sample_at(texture, lane_0(t), lane_1(t)));
            colour.step(c);
            uv.step(t);
            return s;
        };
        batched_run(row + span.start, span_length(span), make, over_run);
    }
    void next_row() {
        colour.next_row();
        uv.next_row();
    }
};

template <int P>
void raster_triangle(const TargetView& target, const Texture& texture, const TriangleParams& p) {
    RasterShade shade{p, texture};
    traverse<P>(target, p, shade);
}

// The pixels X0 <= x < X1, Y0 <= y < Y1 of a rectangle, its edges rounded to
// the nearest pixel boundary and cut to the clip.
inline PixelClip rounded_box(const TriangleParams& p) {
    const auto r = [](float v) { return saturating_i64(v + 0.5F); };
    const auto larger = [](std::int64_t a, std::int64_t b) { return a > b ? a : b; };
    const auto smaller = [](std::int64_t a, std::int64_t b) { return a < b ? a : b; };
    return {larger(p.clip.x0, r(p.bounds.min_x)), larger(p.clip.y0, r(p.bounds.min_y)),
            smaller(p.clip.x1, r(p.bounds.max_x)), smaller(p.clip.y1, r(p.bounds.max_y))};
}

inline void fill_rect_solid(const TargetView& target, const TriangleParams& p) {
    const PixelClip box = rounded_box(p);
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
    const SolidShade shade{p.solid, alpha(p.solid) != 255};
    for (std::int64_t y = box.y0; y < box.y1; ++y)
        shade.run(run_at(target, y, box.x0, box.x1 - box.x0), {0, box.x1 - box.x0});
}

struct UvBox {
    float u_min;
    float u_max;
    float v_min;
    float v_max;
};

inline UvBox uv_box(const TriangleParams& p) {
    return {min_ignoring_nan(min_ignoring_nan(p.uvs[0], p.uvs[2]), p.uvs[4]),
            max_ignoring_nan(max_ignoring_nan(p.uvs[0], p.uvs[2]), p.uvs[4]),
            min_ignoring_nan(min_ignoring_nan(p.uvs[1], p.uvs[3]), p.uvs[5]),
            max_ignoring_nan(max_ignoring_nan(p.uvs[1], p.uvs[3]), p.uvs[5])};
}

struct TexelWalk {
    float u_start;
    float v_start;
    float du;
    float dv;
};

inline TexelWalk texel_walk(const TriangleParams& p, const PixelClip& box, const UvBox& uv) {
    const float du = (uv.u_max - uv.u_min) / (p.bounds.max_x - p.bounds.min_x);
    const float dv = (uv.v_max - uv.v_min) / (p.bounds.max_y - p.bounds.min_y);
    // From the rectangle's own edge, also when rounding moved the first
    // pixel left of it: clamping that offset at 0 would shift the image by
    // up to half a pixel.
    const float skip_x = static_cast<float>(box.x0) - p.bounds.min_x;
    const float skip_y = static_cast<float>(box.y0) - p.bounds.min_y;
    return {du * 0.5F + (skip_x * du + uv.u_min), dv * 0.5F + (uv.v_min + skip_y * dv), du, dv};
}

// One texel per pixel with texel centres on pixel centres: rows of the
// texture blend straight onto rows of the target. The image may end on the
// texture's far edge (u or v of 1, the usual image): requiring it to end
// before would send every whole-texture image through the sampler.
inline bool texel_exact(const Texture& t, const TexelWalk& w, const UvBox& uv) {
    const auto near = [](float a, float b) { return absolute(a - b) < 0.01F; };
    return near(w.du * t.width_f, 1.0F) && near(fraction(t.width_f * w.u_start), 0.5F) &&
           near(w.dv * t.height_f, 1.0F) && saturating_u64(t.width_f * uv.u_max) <= t.width &&
           near(fraction(t.height_f * w.v_start), 0.5F) && saturating_u64(t.height_f * uv.v_max) <= t.height;
}

// The texture rows the texel-exact path reads, or false when they would
// leave the texture; the sampler, which clamps, then draws the rectangle.
inline bool blend_texel_rows(const TargetView& target, const Texture& t, const TriangleParams& p, const PixelClip& box,
                             const TexelWalk& w) {
    const std::int64_t tx = saturating_i32(t.width_f * w.u_start);
    const std::int64_t ty = saturating_i32(t.height_f * w.v_start);
    const std::int64_t columns = box.x1 - box.x0;
    const std::int64_t rows = box.y1 - box.y0;
    if (tx < 0 || ty < 0 || tx + columns > static_cast<std::int64_t>(t.width) ||
        ty + rows > static_cast<std::int64_t>(t.height))
        return false;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint32_t* texels =
            t.pixels.data() + static_cast<std::size_t>(ty + r) * t.width + static_cast<std::size_t>(tx);
        Simd::tinted_over(run_at(target, box.y0 + r, box.x0, columns), texels, static_cast<std::size_t>(columns),
                          p.color);
    }
    return true;
}

inline void sample_rect(const TargetView& target, const Texture& t, const TriangleParams& p, const PixelClip& box,
                        const TexelWalk& w) {
    float v = w.v_start;
    for (std::int64_t y = box.y0; y < box.y1; ++y) {
        const TexelRows rows = texel_rows(t, v);
        float u = w.u_start;
        batched_run(
            run_at(target, y, box.x0, box.x1 - box.x0), static_cast<std::size_t>(box.x1 - box.x0),
            [&] {
                const std::uint32_t texel = sample_in_rows(rows, u, v);
                u += w.du;
                return texel;
            },
            [&](std::uint32_t* pixels, const std::uint32_t* texels, std::size_t n) {
                Simd::tinted_over(pixels, texels, n, p.color);
            });
        v += w.dv;
    }
}

inline void fill_rect_textured(const TargetView& target, const Texture& texture, const TriangleParams& p) {
    const PixelClip box = rounded_box(p);
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
    const UvBox uv = uv_box(p);
    const TexelWalk walk = texel_walk(p, box, uv);
    if (texel_exact(texture, walk, uv) && blend_texel_rows(target, texture, p, box, walk)) return;
    sample_rect(target, texture, p, box, walk);
}

// The integer pixel clip of a mesh: its float clip cut to the target.
inline PixelClip pixel_clip(const Rect& clip, const TargetView& target) {
    const auto width = static_cast<std::int64_t>(target.width);
    const auto height = static_cast<std::int64_t>(target.height);
    const auto within = [](std::int64_t v, std::int64_t high) { return v < 0 ? 0 : (v > high ? high : v); };
    return {within(saturating_i64(clip.min_x), width), within(saturating_i64(clip.min_y), height),
            within(saturating_i64(__builtin_ceilf(clip.max_x)), width),
            within(saturating_i64(__builtin_ceilf(clip.max_y)), height)};
}

inline Attribute unit_colour(std::uint32_t colour) {
    return {unit(channel(colour, 0)), unit(channel(colour, 1)), unit(channel(colour, 2)), unit(channel(colour, 3))};
}

inline std::uint32_t colour_of(const Vertex& v) {
    return std::uint32_t{v.color.r} | std::uint32_t{v.color.g} << 8 | std::uint32_t{v.color.b} << 16 |
           std::uint32_t{v.color.a} << 24;
}

// The mesh's vertex for index slot i, checked.
inline const Vertex& vertex_at(const PreparedMesh& mesh, std::size_t i) {
    if (i >= mesh.indices.size()) index_out_of_range("incomplete last triangle");
    const std::uint32_t index = mesh.indices[i];
    if (index >= mesh.vertices.size()) index_out_of_range("vertex index outside its mesh");
    return mesh.vertices[index];
}

inline TriangleParams triangle_at(const MeshDraw& draw, const PixelClip& clip, std::size_t i) {
    TriangleParams p;
    p.clip = clip;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vertex& v = vertex_at(*draw.mesh, i + k);
        p.colors[k] = unit_colour(colour_of(v));
        p.positions[2 * k] = v.x + draw.offset_x;
        p.positions[2 * k + 1] = v.y + draw.offset_y;
        p.uvs[2 * k] = v.u;
        p.uvs[2 * k + 1] = v.v;
    }
    p.bounds = {min_ignoring_nan(min_ignoring_nan(p.positions[0], p.positions[2]), p.positions[4]),
                min_ignoring_nan(min_ignoring_nan(p.positions[1], p.positions[3]), p.positions[5]),
                max_ignoring_nan(max_ignoring_nan(p.positions[0], p.positions[2]), p.positions[4]),
                max_ignoring_nan(max_ignoring_nan(p.positions[1], p.positions[3]), p.positions[5])};
    return p;
}

// Texel times colour per channel, rounded in f32.
inline std::uint32_t solid_of(const Attribute& texel, const Attribute& colour) {
    std::uint32_t out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const float product = texel[k] * colour[k];
        const float clamped = product > 1.0F ? 1.0F : (product > 0.0F ? product : 0.0F);
        out |= static_cast<std::uint32_t>(__builtin_floorf(clamped * 255.0F + 0.5F)) << (8 * k);
    }
    return out;
}

// Whether a vertex sits on a corner of the box and, for an image, carries
// that corner's texture coordinates: the rectangle fill maps u along x and
// v along y, smallest at the top left, so a pair whose coordinates turn or
// mirror the image (the toolkit's textured thin lines run u across the
// line) is drawn as its two triangles instead.
inline bool on_corner(const Vertex& v, const MeshDraw& draw, const Box& b, const UvBox* uv) {
    const float x = v.x + draw.offset_x;
    const float y = v.y + draw.offset_y;
    if (!((x == b.min_x || x == b.max_x) && (y == b.min_y || y == b.max_y))) return false;
    return uv == nullptr ||
           (v.u == (x == b.min_x ? uv->u_min : uv->u_max) && v.v == (y == b.min_y ? uv->v_min : uv->v_max));
}

// Whether the triangle at i and the next one together fill the first one's
// bounding box: all six vertices on its corners, the first covering half.
inline bool pairs_with_next(const MeshDraw& draw, const TriangleParams& p, std::size_t i, bool textured) {
    if (i + 6 > draw.mesh->indices.size()) return false;
    const UvBox uv = uv_box(p);
    for (std::size_t k = 0; k < 6; ++k)
        if (!on_corner(vertex_at(*draw.mesh, i + k), draw, p.bounds, textured ? &uv : nullptr)) return false;
    const std::array<float, 6>& q = p.positions;
    const float area = (q[2] - q[0]) * (q[5] - q[1]) - (q[4] - q[0]) * (q[3] - q[1]);
    const float w = p.bounds.max_x - p.bounds.min_x;
    const float h = p.bounds.max_y - p.bounds.min_y;
    return absolute(absolute(area) - w * h) < 0.5F;
}

inline bool rect_too_small(const TriangleParams& p) {
    return absolute((p.bounds.max_x - p.bounds.min_x) * (p.bounds.max_y - p.bounds.min_y)) < 0.25F;
}

template <int P>
void solid_triangle(const TargetView& target, const TriangleParams& p) {
    SolidShade shade{p.solid, alpha(p.solid) != 255};
    traverse<P>(target, p, shade);
}

template <int P>
void gouraud_triangle(const TargetView& target, const TriangleParams& p) {
    const bool opaque =
        alpha(p.texel) == 255 && p.colors[0][3] == 1.0F && p.colors[1][3] == 1.0F && p.colors[2][3] == 1.0F;
    GouraudShade shade{p, !opaque};
    traverse<P>(target, p, shade);
}

template <int P>
void tinted_texture_triangle(const TargetView& target, const Texture& texture, const TriangleParams& p) {
    TintedTextureShade shade{p, texture};
    traverse<P>(target, p, shade);
}

// Draws the triangle at index slot i, or it and the next one as a rectangle;
// returns how many index slots it used.
template <int P>
std::size_t draw_triangle_at(const MeshDraw& draw, const Texture& texture, const PixelClip& clip, std::size_t i) {
    TriangleParams p = triangle_at(draw, clip, i);
    if (p.bounds.max_x - p.bounds.min_x <= 0.0F || p.bounds.max_y - p.bounds.min_y <= 0.0F) return 3;
    const std::array<float, 6>& uv = p.uvs;
    const bool constant_uv = uv[2] == uv[0] && uv[3] == uv[1] && uv[4] == uv[0] && uv[5] == uv[1];
    const std::uint32_t c0 = colour_of(vertex_at(*draw.mesh, i));
    const bool constant_colour =
        colour_of(vertex_at(*draw.mesh, i + 1)) == c0 && colour_of(vertex_at(*draw.mesh, i + 2)) == c0;
    if (!draw.flags.triangle_shortcuts || (!constant_uv && !constant_colour)) {
        raster_triangle<P>(draw.target, texture, p);
        return 3;
    }
    if (constant_uv) {
        p.texel = sample_at(texture, uv[0], uv[1]);
        p.texel_f = unit_colour(p.texel);
    }
    if (!constant_colour) {
        gouraud_triangle<P>(draw.target, p);
        return 3;
    }
    p.color = c0;
    p.color_f = unit_colour(c0);
    if (constant_uv) p.solid = solid_of(p.texel_f, p.color_f);
    if (draw.flags.merge_rect_pairs && pairs_with_next(draw, p, i, !constant_uv)) {
        if (rect_too_small(p)) return 6;
        if (constant_uv) fill_rect_solid(draw.target, p);
        else fill_rect_textured(draw.target, texture, p);
        return 6;
    }
    if (constant_uv) solid_triangle<P>(draw.target, p);
    else tinted_texture_triangle<P>(draw.target, texture, p);
    return 3;
}

template <int P>
void draw_mesh_loop(const Texture& texture, const MeshDraw& draw) {
    const PreparedMesh& mesh = *draw.mesh;
    if (mesh.vertices.empty() || mesh.indices.empty()) return;
    const PixelClip clip = pixel_clip(draw.clip, draw.target);
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return;
    for (std::size_t i = 0; i < mesh.indices.size();) i += draw_triangle_at<P>(draw, texture, clip, i);
}

}  // namespace UI_YAZILIM_ISA
}  // namespace ui_yazilim
