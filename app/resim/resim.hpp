// Pictures for the windows: decoding PNG, JPEG, BMP and WebP by their content
// into 8-bit RGBA under a pixel budget, resampling, and premultiplying alpha.
// The brand's logo and icon come this way, and so do the announcement feed's
// pictures, which arrive from the network.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace norvale::resim {

// A picture in 8-bit RGBA, row by row from the top, four bytes a pixel, no
// padding: `rgba` holds width × height × 4 bytes.
struct Resim {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The largest picture `decode` accepts: 8192 pixels a side and 32 Mi pixels
// in all (128 MiB as RGBA). The size is read from the header before any pixel
// is decoded, so a small file that announces a huge picture costs nothing.
inline constexpr std::uint32_t max_side = 8192;
inline constexpr std::uint64_t max_pixels = std::uint64_t{32} << 20;
bool within_pixel_budget(std::uint32_t width, std::uint32_t height);

// Decodes a PNG, JPEG, BMP or WebP file, recognised from its first bytes (the
// name or type it came with does not matter), into straight-alpha RGBA. A
// picture over the budget, an unknown format and a broken or cut file are
// errors, each with its own text.
Result<Resim> decode(std::span<const std::uint8_t> file);

// How `resize` weighs the source pixels: a triangle (bilinear) filter, or the
// three-lobe Lanczos filter for the sharpest result. When shrinking, both
// widen by the scale factor, so every source pixel counts.
enum class Filter : std::uint8_t { triangle, lanczos3 };

// `picture` resampled to width × height, separably in 32-bit floating point,
// with colour weighted by alpha (a transparent pixel lends no colour to its
// neighbours); each channel is rounded and clamped to 0..255. A picture
// without pixels gives a transparent black one of the target size.
Resim resize(const Resim& picture, std::uint32_t width, std::uint32_t height, Filter filter);

// Multiplies red, green and blue by alpha (rounded), as the painters expect
// their textures.
void premultiply_alpha(Resim& picture);

}  // namespace norvale::resim
