// A borrowed 32-bit pixel buffer the rasterizer draws into: pixel (x, y) at
// y × width + x, no row padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui_yazilim {

struct TargetView {
    std::uint32_t* data = nullptr;
    std::size_t len = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t last_x = 0;
    std::size_t last_y = 0;

    // Panics for a width or height of 0, or when `len` is not width × height.
    static TargetView of(std::uint32_t* data, std::size_t len, std::size_t width, std::size_t height);
};

}  // namespace ui_yazilim
