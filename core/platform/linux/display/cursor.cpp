#include "core/platform/linux/display/cursor.hpp"

#include <xcb/xfixes.h>

#include <algorithm>

namespace norvale::platform::x11 {

bool init_xfixes(ScreenConnection& x) {
    auto version = reply(xcb_xfixes_query_version_reply(x.get(), xcb_xfixes_query_version(x.get(), 4, 0), nullptr));
    return version && version->major_version >= 2;
}

std::optional<CursorImage> read_cursor(ScreenConnection& x) {
    auto image = reply(xcb_xfixes_get_cursor_image_reply(x.get(), xcb_xfixes_get_cursor_image(x.get()), nullptr));
    if (!image) return std::nullopt;
    const std::size_t count = std::size_t{image->width} * image->height;
    if (static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(image.get())) < count) {
        return std::nullopt;
    }
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    CursorImage cursor;
    cursor.x = image->x;
    cursor.y = image->y;
    cursor.premultiplied.assign(pixels, pixels + count);
    PointerShape& shape = cursor.shape;
    shape.type = PointerShapeType::color;
    shape.width = image->width;
    shape.height = image->height;
    shape.pitch = image->width * 4u;
    shape.hotspot_x = image->xhot;
    shape.hotspot_y = image->yhot;
    shape.bytes.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t a = p >> 24;
        auto straight = [a](std::uint32_t c) {
            return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
        };
        shape.bytes[i * 4 + 0] = straight(p & 0xFF);
        shape.bytes[i * 4 + 1] = straight((p >> 8) & 0xFF);
        shape.bytes[i * 4 + 2] = straight((p >> 16) & 0xFF);
        shape.bytes[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return cursor;
}

void blend_cursor(const CursorImage& cursor, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, std::span<std::uint8_t> bits) {
    const std::int32_t ox = cursor.x - cursor.shape.hotspot_x - left;
    const std::int32_t oy = cursor.y - cursor.shape.hotspot_y - top;
    const auto cw = static_cast<std::int32_t>(cursor.shape.width);
    const auto ch = static_cast<std::int32_t>(cursor.shape.height);
    if (bits.size() < std::size_t(width) * std::size_t(height) * 4) return;
    for (std::int32_t row = std::max(0, -oy); row < ch && oy + row < height; ++row) {
        for (std::int32_t col = std::max(0, -ox); col < cw && ox + col < width; ++col) {
            const std::uint32_t p = cursor.premultiplied[std::size_t(row) * std::size_t(cw) + std::size_t(col)];
            const std::uint32_t inverse = 255 - (p >> 24);
            std::uint8_t* out = bits.data() + (std::size_t(oy + row) * std::size_t(width) + std::size_t(ox + col)) * 4;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t source = (p >> (8 * c)) & 0xFF;
                out[c] =
                    static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + (out[c] * inverse + 127) / 255));
            }
        }
    }
}

}  // namespace norvale::platform::x11
