// The texel every image of the frame records is made of, in a header of its
// own: a producer of pictures (the viewer's decoder) writes its pictures in
// this type, so that they become a texture's image without a copy, and sees
// nothing else of the painters.
#pragma once

#include <cstdint>

namespace ui_yazilim {

// Four bytes in memory order R, G, B, A, with R, G and B already multiplied
// by A.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
static_assert(sizeof(Rgba) == 4 && alignof(Rgba) == 1);

}  // namespace ui_yazilim
