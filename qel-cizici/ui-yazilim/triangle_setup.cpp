#include "qel-cizici/ui-yazilim/triangle_setup.hpp"

#include <algorithm>
#include <bit>

#include "qel-cizici/ui-yazilim/pixel.hpp"

namespace ui_yazilim {
namespace {

// Edge arithmetic wraps on overflow, which only unsigned arithmetic does
// without undefined behaviour.
std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::uint64_t magnitude(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    return v < 0 ? 0 - u : u;
}

struct Fixed {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

Edge edge_between(Fixed a, Fixed b, std::int64_t f, Fixed centre) {
    const std::int64_t value = wrapping_sub(wrapping_mul(wrapping_sub(b.x, a.x), wrapping_sub(centre.y, a.y)),
                                            wrapping_mul(wrapping_sub(b.y, a.y), wrapping_sub(centre.x, a.x)));
    return {wrapping_mul(wrapping_sub(a.y, b.y), f), wrapping_mul(wrapping_sub(b.x, a.x), f), value};
}

std::int8_t bias_of(Fixed a, Fixed b) { return b.y > a.y || (b.y == a.y && b.x < a.x) ? 0 : -1; }

std::int64_t clamp_to(std::int64_t v, std::int64_t low, std::int64_t high) { return std::min(std::max(v, low), high); }

}  // namespace

template <int P>
EdgeSetup setup_triangle(const PixelClip& clip, const std::array<float, 6>& positions) {
    constexpr std::int64_t f = std::int64_t{1} << P;
    constexpr std::int64_t h = f / 2;
    std::array<Fixed, 3> v;
    for (std::size_t i = 0; i < 3; ++i)
        v[i] = {saturating_i64(positions[2 * i] * static_cast<float>(f)),
                saturating_i64(positions[2 * i + 1] * static_cast<float>(f))};
    const std::int64_t area = wrapping_sub(wrapping_mul(wrapping_sub(v[1].x, v[0].x), wrapping_sub(v[2].y, v[0].y)),
                                           wrapping_mul(wrapping_sub(v[2].x, v[0].x), wrapping_sub(v[1].y, v[0].y)));
    EdgeSetup setup;
    if (area <= 0) return setup;
    const auto [min_x, max_x] = std::minmax({v[0].x, v[1].x, v[2].x});
    const auto [min_y, max_y] = std::minmax({v[0].y, v[1].y, v[2].y});
    setup.xs = clamp_to(wrapping_sub(min_x, h) >> P, clip.x0, clip.x1);
    setup.xe = clamp_to(wrapping_add(max_x, h) >> P, clip.x0, clip.x1);
    setup.ys = clamp_to(wrapping_sub(min_y, h) >> P, clip.y0, clip.y1);
    setup.ye = clamp_to(wrapping_add(max_y, h) >> P, clip.y0, clip.y1);
    if (setup.xe - setup.xs <= 0 || setup.ye - setup.ys <= 0) return setup;
    const Fixed centre{wrapping_add(wrapping_mul(setup.xs, f), h), wrapping_add(wrapping_mul(setup.ys, f), h)};
    for (std::size_t k = 0; k < 3; ++k) {
        const Fixed a = v[(k + 1) % 3];
        const Fixed b = v[(k + 2) % 3];
        setup.edges[k] = edge_between(a, b, f, centre);
        setup.biases[k] = bias_of(a, b);
    }
    setup.inverse_area = 1.0F / static_cast<float>(area);
    setup.visible = true;
    return setup;
}

template EdgeSetup setup_triangle<2>(const PixelClip&, const std::array<float, 6>&);
template EdgeSetup setup_triangle<8>(const PixelClip&, const std::array<float, 6>&);

EdgeDivisor EdgeDivisor::for_step(std::int64_t x_step) {
    const std::uint64_t d = std::max<std::uint64_t>(magnitude(x_step), 1);
    if (std::has_single_bit(d)) return {0, d};
    return {~static_cast<Uint128>(0) / d + 1, d};
}

std::uint64_t EdgeDivisor::quotient(std::uint64_t n) const {
    if (multiplier == 0) return n >> std::countr_zero(d);
    // The 192-bit product n × multiplier shifted down by 128 bits.
    const auto low = static_cast<std::uint64_t>(multiplier);
    const auto high = static_cast<std::uint64_t>(multiplier >> 64);
    const Uint128 low_product = static_cast<Uint128>(n) * low;
    const Uint128 high_product = static_cast<Uint128>(n) * high;
    return static_cast<std::uint64_t>((high_product + (low_product >> 64)) >> 64);
}

std::optional<Span> row_span(const std::array<std::int64_t, 3>& values, const std::array<Edge, 3>& edges,
                             std::int64_t n, const std::array<EdgeDivisor, 3>& divisors) {
    std::uint64_t start = 0;
    auto end = static_cast<std::uint64_t>(n);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int64_t e = values[k];
        const std::int64_t s = edges[k].x_step;
        if (e >= 0 && s < 0) {
            end = std::min(end, divisors[k].quotient(static_cast<std::uint64_t>(e)) + 1);
        } else if (e < 0 && s > 0) {
            const std::uint64_t needed = magnitude(e);
            const std::uint64_t q = divisors[k].quotient(needed);
            start = std::max(start, q * divisors[k].d == needed ? q : q + 1);
        } else if (e < 0) {
            return std::nullopt;
        }
    }
    if (start >= end) return std::nullopt;
    return Span{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

namespace {

Attribute weighted(float l0, float l1, const std::array<Attribute, 3>& a) {
    const float l2 = 1.0F - l0 - l1;
    Attribute out;
    for (std::size_t k = 0; k < 4; ++k) out[k] = l0 * a[0][k] + l1 * a[1][k] + l2 * a[2][k];
    return out;
}

Attribute difference(const Attribute& a, const Attribute& b) {
    Attribute out;
    for (std::size_t k = 0; k < 4; ++k) out[k] = a[k] - b[k];
    return out;
}

}  // namespace

AttributePlane attribute_planes(const EdgeSetup& setup, const std::array<Attribute, 3>& attributes) {
    const Edge& e0 = setup.edges[0];
    const Edge& e1 = setup.edges[1];
    const auto lambda = [&](std::int64_t value) { return static_cast<float>(value) * setup.inverse_area; };
    const Attribute p0 = weighted(lambda(e0.value), lambda(e1.value), attributes);
    const Attribute px =
        weighted(lambda(wrapping_add(e0.value, e0.x_step)), lambda(wrapping_add(e1.value, e1.x_step)), attributes);
    const Attribute py =
        weighted(lambda(wrapping_add(e0.value, e0.y_step)), lambda(wrapping_add(e1.value, e1.y_step)), attributes);
    return {difference(px, p0), difference(py, p0), p0, p0};
}

}  // namespace ui_yazilim
