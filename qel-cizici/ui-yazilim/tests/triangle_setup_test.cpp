#include "qel-cizici/ui-yazilim/triangle_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace ui_yazilim {
namespace {

constexpr PixelClip wide_clip{-1000, -1000, 1000, 1000};

// The pixel centres a triangle covers, as (x, y) pairs in row order.
template <int P>
std::vector<std::pair<std::int64_t, std::int64_t>> covered(const std::array<float, 6>& positions,
                                                           const PixelClip& clip = wide_clip) {
    std::vector<std::pair<std::int64_t, std::int64_t>> centres;
    const EdgeSetup s = setup_triangle<P>(clip, positions);
    if (!s.visible) return centres;
    const std::array<EdgeDivisor, 3> divisors{EdgeDivisor::for_step(s.edges[0].x_step),
                                              EdgeDivisor::for_step(s.edges[1].x_step),
                                              EdgeDivisor::for_step(s.edges[2].x_step)};
    for (std::int64_t row = s.ys; row < s.ye; ++row) {
        std::array<std::int64_t, 3> biased{};
        for (std::size_t k = 0; k < 3; ++k)
            biased[k] = s.edges[k].value + (row - s.ys) * s.edges[k].y_step + s.biases[k];
        if (const auto span = row_span(biased, s.edges, s.xe - s.xs, divisors))
            for (std::int64_t x = span->start; x < span->end; ++x) centres.emplace_back(s.xs + x, row);
    }
    return centres;
}

// Whether (x, y) lies inside by more than the 1/256 px the fixed point may
// move an edge, judged in double precision.
bool clearly_inside(const std::array<float, 6>& p, double x, double y) {
    const auto distance = [&](int a, int b) {
        const double dx = double{p[2 * b]} - p[2 * a];
        const double dy = double{p[2 * b + 1]} - p[2 * a + 1];
        return (dx * (y - p[2 * a + 1]) - dy * (x - p[2 * a])) / std::hypot(dx, dy);
    };
    return distance(1, 2) > 0.01 && distance(2, 0) > 0.01 && distance(0, 1) > 0.01;
}

// Whether (x, y) lies outside by more than that.
bool clearly_outside(const std::array<float, 6>& p, double x, double y) {
    const std::array<float, 6> turned{p[0], p[1], p[4], p[5], p[2], p[3]};
    const auto beyond = [&](int a, int b) {
        const double dx = double{turned[2 * b]} - turned[2 * a];
        const double dy = double{turned[2 * b + 1]} - turned[2 * a + 1];
        return (dx * (y - turned[2 * a + 1]) - dy * (x - turned[2 * a])) / std::hypot(dx, dy) > 0.01;
    };
    return beyond(1, 2) || beyond(2, 0) || beyond(0, 1);
}

TEST(TriangleSetup, CentresOnEdgesFollowTheFillRule) {
    // A clockwise right triangle with its top edge on the centres of row 2,
    // its left edge on the centres of column 2.
    const auto top_left = covered<8>({2.5F, 2.5F, 8.5F, 2.5F, 2.5F, 8.5F});
    EXPECT_EQ(std::ranges::count(top_left, std::pair<std::int64_t, std::int64_t>{3, 3}), 1);
    for (const auto& [x, y] : top_left) EXPECT_TRUE(x > 2 && y > 2) << x << "," << y;
    // Turned over: bottom edge on row 8's centres, right edge on column 8's.
    const auto bottom_right = covered<8>({8.5F, 2.5F, 8.5F, 8.5F, 2.5F, 8.5F});
    EXPECT_TRUE(std::ranges::count(bottom_right, std::pair<std::int64_t, std::int64_t>{8, 8}) == 1);
    EXPECT_TRUE(std::ranges::count(bottom_right, std::pair<std::int64_t, std::int64_t>{5, 8}) == 1);
    EXPECT_TRUE(std::ranges::count(bottom_right, std::pair<std::int64_t, std::int64_t>{8, 3}) == 1);
}

TEST(TriangleSetup, SharedEdgesDrawEachCentreOnceAtBothPrecisions) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-3.0F, 40.0F);
    for (int round = 0; round < 300; ++round) {
        // A quadrilateral split along a diagonal; both halves clockwise. The
        // vertices snap to quarter pixels half of the time, so centres land
        // on the shared edge.
        std::array<float, 8> q{};
        for (float& c : q) c = round % 2 == 0 ? std::round(coordinate(random) * 2) / 2 + 0.5F : coordinate(random);
        std::array<float, 6> first{q[0], q[1], q[2], q[3], q[4], q[5]};
        std::array<float, 6> second{q[0], q[1], q[4], q[5], q[6], q[7]};
        const auto cross = [](const std::array<float, 6>& t) {
            return (t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]);
        };
        // The halves lie on either side of the diagonal when they wind alike.
        const bool opposite_sides = (cross(first) > 0) == (cross(second) > 0);
        if (cross(first) < 0) std::swap(first[2], first[4]), std::swap(first[3], first[5]);
        if (cross(second) < 0) std::swap(second[2], second[4]), std::swap(second[3], second[5]);
        for (const bool coarse : {false, true}) {
            auto a = coarse ? covered<2>(first) : covered<8>(first);
            const auto b = coarse ? covered<2>(second) : covered<8>(second);
            a.insert(a.end(), b.begin(), b.end());
            std::ranges::sort(a);
            if (opposite_sides) {
                EXPECT_EQ(std::ranges::adjacent_find(a), a.end()) << "round " << round;
            }
        }
    }
}

TEST(TriangleSetup, CoversTheCentresInsideAndNoOthers) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> coordinate(0.0F, 30.0F);
    for (int round = 0; round < 200; ++round) {
        std::array<float, 6> t{};
        for (float& c : t) c = coordinate(random);
        if ((t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]) < 0)
            std::swap(t[2], t[4]), std::swap(t[3], t[5]);
        const auto got = covered<8>(t);
        for (std::int64_t y = -1; y < 32; ++y)
            for (std::int64_t x = -1; x < 32; ++x) {
                const auto drawn = std::ranges::count(got, std::pair{x, y});
                const double cx = double(x) + 0.5;
                const double cy = double(y) + 0.5;
                if (clearly_inside(t, cx, cy)) {
                    EXPECT_EQ(drawn, 1) << round << ": " << x << "," << y;
                }
                if (clearly_outside(t, cx, cy)) {
                    EXPECT_EQ(drawn, 0) << round << ": " << x << "," << y;
                }
            }
    }
}

TEST(TriangleSetup, TruncatesTowardsZeroAndDropsCollinearVertices) {
    // −0.3 px is −1.2 quarter pixels, truncated to −1 (−0.25 px), so the
    // centre of column −1 (−0.5 px) stays outside; flooring would give
    // −0.5 px, on that centre's left edge.
    const auto left = covered<2>({-0.3F, 0.0F, 3.0F, 0.0F, -0.3F, 3.0F});
    for (const auto& [x, y] : left) EXPECT_GE(x, 0);
    // Collinear once in quarter pixels: 0.1 px rounds to 0.
    EXPECT_FALSE((setup_triangle<2>(wide_clip, {0.0F, 0.0F, 10.0F, 0.1F, 20.0F, 0.2F}).visible));
    EXPECT_TRUE((setup_triangle<8>(wide_clip, {0.0F, 0.0F, 20.0F, 0.2F, 10.0F, 10.0F}).visible));
    // Clipped away entirely.
    EXPECT_FALSE((setup_triangle<8>({0, 0, 5, 5}, {10.0F, 10.0F, 20.0F, 10.0F, 10.0F, 20.0F}).visible));
}

TEST(TriangleSetup, DivisorQuotientsAreExact) {
    std::mt19937_64 random(3);
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{3}, std::int64_t{256}, std::int64_t{-7},
                                    std::int64_t{1} << 40, std::int64_t{0}, std::int64_t{-65535 * 256}}) {
        const EdgeDivisor d = EdgeDivisor::for_step(step);
        for (int i = 0; i < 1000; ++i) {
            const std::uint64_t n = random() >> (i % 64);
            ASSERT_EQ(d.quotient(n), n / d.d) << step << " " << n;
        }
        EXPECT_EQ(d.quotient(~std::uint64_t{0}), ~std::uint64_t{0} / d.d);
    }
}

TEST(TriangleSetup, HorizontalEdgeLimitsOnlyBySign) {
    const std::array<Edge, 3> edges{Edge{0, 1, 0}, Edge{0, 1, 0}, Edge{0, 1, 0}};
    const std::array<EdgeDivisor, 3> divisors{EdgeDivisor::for_step(0), EdgeDivisor::for_step(0),
                                              EdgeDivisor::for_step(0)};
    EXPECT_EQ(row_span({0, 5, 9}, edges, 10, divisors), (Span{0, 10}));
    EXPECT_EQ(row_span({0, -1, 9}, edges, 10, divisors), std::nullopt);
}

}  // namespace
}  // namespace ui_yazilim
