// Test support: whether a window's picture matches its golden within the
// painters' tolerance (edge rounding differs between painters).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace norvale::testing {

// RGBA pictures of the same size, 4 bytes a pixel: 99.5 % of the pixels
// within 2 in every channel, none beyond 64.
inline ::testing::AssertionResult within_painter_tolerance(std::span<const std::uint8_t> shot,
                                                           std::span<const std::uint8_t> golden) {
    if (shot.empty() || shot.size() != golden.size()) {
        return ::testing::AssertionFailure() << shot.size() << " bytes, the golden " << golden.size();
    }
    std::size_t near = 0;
    int worst = 0;
    for (std::size_t at = 0; at + 3 < shot.size(); at += 4) {
        int difference = 0;
        for (std::size_t c = at; c < at + 4; ++c) difference = std::max(difference, std::abs(shot[c] - golden[c]));
        if (difference <= 2) ++near;
        worst = std::max(worst, difference);
    }
    const double share = static_cast<double>(near) / static_cast<double>(shot.size() / 4);
    if (share >= 0.995 && worst <= 64) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << share * 100 << " % of the pixels near, the worst " << worst << " off";
}

}  // namespace norvale::testing
