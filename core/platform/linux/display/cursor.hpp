// The X pointer image (XFixes), straight-alpha BGRA, with its screen position.
#pragma once

#include <optional>

#include "core/platform/linux/display/screen_connection.hpp"
#include "core/platform/screen_capture.hpp"

namespace norvale::platform::x11 {

struct CursorImage {
    PointerShape shape;  // colour shape, alpha not premultiplied
    std::int32_t x = 0;  // pointer position on the root (the hotspot)
    std::int32_t y = 0;
    std::vector<std::uint32_t> premultiplied;  // the server's ARGB pixels
};

// Asks XFixes for the version this code speaks; false when it is missing.
bool init_xfixes(ScreenConnection& x);

// The current pointer image, or nothing when XFixes cannot give it.
std::optional<CursorImage> read_cursor(ScreenConnection& x);

// Blends the premultiplied cursor over the BGRA picture whose top-left corner
// sits at (left, top) on the root.
void blend_cursor(const CursorImage& cursor, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, std::span<std::uint8_t> bits);

}  // namespace norvale::platform::x11
