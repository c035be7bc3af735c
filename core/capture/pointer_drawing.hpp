// Drawing the duplicated pointer shape into a copy of the picture and putting
// the covered pixels back afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/platform/screen_capture.hpp"

namespace norvale::capture {

// The picture's pixels under the pointer before it was drawn.
struct CoveredArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Draws `shape` with its top-left corner at `position` (a negative coordinate
// counts as 0) into the BGRA `picture` of `width` × `height`. Nothing is drawn,
// and nothing returned, when the pointer is hidden, has no shape or lies
// beyond the picture. Alpha bytes are never changed.
std::optional<CoveredArea> draw_pointer(std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height,
                                        const platform::PointerShape& shape, const platform::PointerPosition& position);

void restore_covered(std::vector<std::uint8_t>& picture, std::uint32_t width, const CoveredArea& area);

}  // namespace norvale::capture
