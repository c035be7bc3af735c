// The reference arithmetic; the SIMD kernels finish their rows with it.
#include <algorithm>
#include <cstdint>

#include "core/yuv/kernels.hpp"

namespace norvale::yuv::detail {
namespace {

inline std::uint8_t luma(int r, int g, int b) {
    return static_cast<std::uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
}

inline std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void bgra_rows_to_i420_scalar(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    for (unsigned x = 0; x + 1 < width; x += 2) {
        const std::uint8_t* p00 = row0 + x * 4;
        const std::uint8_t* p10 = row1 + x * 4;
        y0[x] = luma(p00[2], p00[1], p00[0]);
        y0[x + 1] = luma(p00[6], p00[5], p00[4]);
        y1[x] = luma(p10[2], p10[1], p10[0]);
        y1[x + 1] = luma(p10[6], p10[5], p10[4]);
        const int b = (p00[0] + p00[4] + p10[0] + p10[4] + 2) >> 2;
        const int g = (p00[1] + p00[5] + p10[1] + p10[5] + 2) >> 2;
        const int r = (p00[2] + p00[6] + p10[2] + p10[6] + 2) >> 2;
        u[x / 2] = clamp_byte(((112 * b - 87 * g - 26 * r + 128) >> 8) + 128);
        v[x / 2] = clamp_byte(((112 * r - 102 * g - 10 * b + 128) >> 8) + 128);
    }
}

void i420_row_to_rgba_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned width,
                             std::uint8_t* rgba) {
    for (unsigned x = 0; x < width; ++x) {
        const int c = 298 * (y[x] - 16);
        const int d = u[x / 2] - 128;
        const int e = v[x / 2] - 128;
        rgba[x * 4 + 0] = clamp_byte((c + 459 * e + 128) >> 8);
        rgba[x * 4 + 1] = clamp_byte((c - 55 * d - 136 * e + 128) >> 8);
        rgba[x * 4 + 2] = clamp_byte((c + 541 * d + 128) >> 8);
        rgba[x * 4 + 3] = 255;
    }
}

const RowKernels kScalarKernels{bgra_rows_to_i420_scalar, i420_row_to_rgba_scalar};

}  // namespace norvale::yuv::detail
