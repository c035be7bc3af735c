// Row kernels behind the conversions: one scalar reference and its SIMD
// twins, which must give exactly the same bytes.
#pragma once

#include <cstdint>

#include "core/yuv/simd.hpp"

namespace norvale::yuv::detail {

struct RowKernels {
    // Two BGRA rows of an even `width` into two luma rows and one row of each
    // chroma plane (each chroma sample from the rounded mean of its 2 × 2 block).
    void (*bgra_rows_to_i420)(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
    // One picture row to RGBA; `u` and `v` point at the chroma row of this row.
    void (*i420_row_to_rgba)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned width,
                             std::uint8_t* rgba);
};

const RowKernels& kernels_for(SimdLevel level);

void bgra_rows_to_i420_scalar(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
void i420_row_to_rgba_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned width,
                             std::uint8_t* rgba);

extern const RowKernels kScalarKernels;
extern const RowKernels kSse2Kernels;
extern const RowKernels kAvx2Kernels;

}  // namespace norvale::yuv::detail
