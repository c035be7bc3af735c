// Test support: whether a window's picture matches its golden within the
// painters' tolerance (edge rounding differs between painters), and whether
// this machine has the fonts the goldens were drawn in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "tests/support/program.hpp"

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

// The goldens are drawn in Debian 12's DejaVu Sans pair; why a test must
// skip its golden on this machine, when the fonts differ.
inline const std::string golden_fonts = "/usr/share/fonts/truetype/dejavu/";
inline std::optional<std::string> golden_fonts_differ() {
    const auto sums =
        run_program("/usr/bin/sha256sum", {golden_fonts + "DejaVuSans.ttf", golden_fonts + "DejaVuSans-Bold.ttf"});
    if (sums.out.starts_with("abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322") &&
        sums.out.find("\n0d977336a6d5fba34eab8e3199eb218327161b5143749f802982c2bc34df0c96") != std::string::npos) {
        return std::nullopt;
    }
    return "the goldens' DejaVu fonts are not the ones here";
}

}  // namespace norvale::testing
