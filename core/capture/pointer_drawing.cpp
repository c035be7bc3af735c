#include "core/capture/pointer_drawing.hpp"

#include <algorithm>
#include <cstring>

namespace norvale::capture {
namespace {

using platform::PointerShapeType;

// Bit `column` of mask row `row`, or `beyond` when the byte is outside the shape.
bool mask_bit(const platform::PointerShape& shape, std::uint32_t row, std::uint32_t column, bool beyond) {
    const std::size_t at = std::size_t{row} * shape.pitch + column / 8;
    if (at >= shape.bytes.size()) return beyond;
    return (shape.bytes[at] >> (7 - column % 8)) & 1;
}

}  // namespace

std::optional<CoveredArea> draw_pointer(std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height,
                                        const platform::PointerShape& shape,
                                        const platform::PointerPosition& position) {
    if (!position.visible || shape.bytes.empty()) return std::nullopt;
    const auto px = static_cast<std::uint32_t>(std::max(position.x, 0));
    const auto py = static_cast<std::uint32_t>(std::max(position.y, 0));
    if (px >= width || py >= height || picture.size() < std::size_t{width} * height * 4) return std::nullopt;
    const bool monochrome = shape.type == PointerShapeType::monochrome;
    const std::uint32_t shape_rows = monochrome ? shape.height / 2 : shape.height;

    CoveredArea area{px, py, std::min(shape.width, width - px), std::min(shape_rows, height - py), {}};
    const std::size_t row_bytes = std::size_t{area.width} * 4;
    area.pixels.resize(row_bytes * area.height);
    for (std::uint32_t i = 0; i < area.height; ++i) {
        std::memcpy(area.pixels.data() + i * row_bytes, picture.data() + ((std::size_t{py} + i) * width + px) * 4,
                    row_bytes);
    }

    for (std::uint32_t i = 0; i < area.height; ++i) {
        std::uint8_t* out = picture.data() + ((std::size_t{py} + i) * width + px) * 4;
        for (std::uint32_t j = 0; j < area.width; ++j, out += 4) {
            if (monochrome) {
                const bool and_bit = mask_bit(shape, i, j, true);
                const bool xor_bit = mask_bit(shape, i + shape.height / 2, j, false);
                for (int c = 0; c < 3; ++c) {
                    if (and_bit) {
                        if (xor_bit) out[c] ^= 0xFF;
                    } else {
                        out[c] = xor_bit ? 0xFF : 0;
                    }
                }
                continue;
            }
            const std::size_t at = std::size_t{i} * shape.pitch + std::size_t{j} * 4;
            if (at + 4 > shape.bytes.size()) continue;
            const std::uint8_t* s = shape.bytes.data() + at;
            for (int c = 0; c < 3; ++c) {
                if (shape.type == PointerShapeType::masked_color) {
                    out[c] = s[3] != 0 ? static_cast<std::uint8_t>(out[c] ^ s[c]) : s[c];
                } else {
                    out[c] = static_cast<std::uint8_t>((s[c] * s[3] + out[c] * (255 - s[3])) / 255);
                }
            }
        }
    }
    return area;
}

void restore_covered(std::vector<std::uint8_t>& picture, std::uint32_t width, const CoveredArea& area) {
    const std::size_t row_bytes = std::size_t{area.width} * 4;
    for (std::uint32_t i = 0; i < area.height; ++i) {
        std::memcpy(picture.data() + ((std::size_t{area.y} + i) * width + area.x) * 4,
                    area.pixels.data() + i * row_bytes, row_bytes);
    }
}

}  // namespace norvale::capture
