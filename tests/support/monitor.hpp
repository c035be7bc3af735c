// Test support: a display as the platform would list it.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/display.hpp"

namespace norvale::testing {

// Display `index` ("Ekran 1" for 0, id 100 + `index`, the first one primary)
// of `width_px` × `height_px` pixels at 100 % scale, its top-left corner at
// (`left`, `top`) on the desktop.
inline platform::MonitorInfo monitor(std::int32_t index, std::int32_t width_px, std::int32_t height_px, double left = 0,
                                     double top = 0) {
    return {.label = "Ekran " + std::to_string(index + 1),
            .id = 100u + static_cast<std::uint64_t>(index),
            .left = left,
            .top = top,
            .width = static_cast<double>(width_px),
            .height = static_cast<double>(height_px),
            .index = index,
            .width_px = width_px,
            .height_px = height_px,
            .primary = index == 0};
}

}  // namespace norvale::testing
