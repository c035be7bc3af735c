// The triangle kernel's shared set-up: vertex positions in fixed point with
// P fractional bits, the three edge functions with the fill rule's biases,
// the exact covered run of each pixel row, and the affine planes that
// interpolate vertex attributes. Every triangle path uses these, so all of
// them cover exactly the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ui_yazilim {

// A pixel rectangle, end exclusive.
struct PixelClip {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};

// E(px, py) of one edge from a to b, positive on the inner side of a
// triangle that runs clockwise on the y-down screen.
struct Edge {
    std::int64_t x_step = 0;  // change per pixel to the right
    std::int64_t y_step = 0;  // change per row down
    std::int64_t value = 0;   // at the centre of pixel (xs, ys)
};

struct EdgeSetup {
    bool visible = false;
    // The pixel box, end exclusive, already inside the clip.
    std::int64_t xs = 0;
    std::int64_t ys = 0;
    std::int64_t xe = 0;
    std::int64_t ye = 0;
    float inverse_area = 0;
    // Edge k runs from vertex k + 1 to vertex k + 2 and weights vertex k.
    std::array<Edge, 3> edges;
    // 0 or −1: a centre is inside when value + bias >= 0 on all three edges,
    // so a centre on an edge two triangles share is drawn exactly once.
    std::array<std::int8_t, 3> biases{};
};

// The 128-bit reciprocals of the row divisions (a compiler extension, hence
// the marker that keeps -Wpedantic quiet).
__extension__ typedef unsigned __int128 Uint128;

// Exact floor(n / d) without a hardware division per row.
struct EdgeDivisor {
    Uint128 multiplier = 0;  // 0 when d is a power of two
    std::uint64_t d = 1;

    static EdgeDivisor for_step(std::int64_t x_step);
    std::uint64_t quotient(std::uint64_t n) const;
};

struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// Positions x0, y0, x1, y1, x2, y2 in pixels; P is 2 or 8.
template <int P>
EdgeSetup setup_triangle(const PixelClip& clip, const std::array<float, 6>& positions);

// The run of a row of n pixels whose biased edge values at its first pixel
// are `values`, as offsets from that pixel; nothing when no centre is inside.
std::optional<Span> row_span(const std::array<std::int64_t, 3>& values, const std::array<Edge, 3>& edges,
                             std::int64_t n, const std::array<EdgeDivisor, 3>& divisors);

using Attribute = std::array<float, 4>;

struct AttributePlane {
    Attribute x_step{};
    Attribute y_step{};
    Attribute row_start{};
    Attribute current{};
};

// Affine in screen space, from the barycentric weights of the first box
// centre (extrapolated when that centre lies outside the triangle).
AttributePlane attribute_planes(const EdgeSetup& setup, const std::array<Attribute, 3>& attributes);

}  // namespace ui_yazilim
