// Colour conversion between captured BGRA, the codec's I420 and the viewer's
// RGBA, with the BT.709 limited-range matrix in 8-bit fixed point.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/yuv/i420_buffer.hpp"
#include "core/yuv/simd.hpp"

namespace norvale::yuv {

// How a conversion runs; the defaults are what every caller uses, the fields
// exist for tests and benchmarks that pin a path.
struct ConvertOptions {
    unsigned threads = 0;  // worker threads; 0 = `conversion_thread_count()`
    SimdLevel simd = best_simd_level();
};

// The worker count for a processor count: 4 when it is unknown (0), else at
// most 8. Without an argument it reads this machine's count.
unsigned conversion_thread_count(unsigned processors);
unsigned conversion_thread_count();

// One pair of source coordinates per destination coordinate of an axis: the
// two samples at a quarter and three quarters of the destination pixel.
using SampleMap = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
SampleMap sample_map(std::uint32_t source_size, std::uint32_t destination_size);

// The rows of `height` a conversion hands to each of its workers: bands of
// whole row pairs, `[begin, end)`, the last one possibly shorter.
struct RowBand {
    unsigned begin;
    unsigned end;
};
std::vector<RowBand> i420_bands(unsigned height, unsigned threads);  // bgra_to_i420
std::vector<RowBand> rgba_bands(unsigned height, unsigned threads);  // i420_to_rgba

// Fills every plane of `destination` from a BGRA picture of any size, scaling
// to the destination's size. `source` must hold `source_height` rows of
// `source_stride` bytes (the last row only needs `source_width * 4`).
void bgra_to_i420(std::span<const std::uint8_t> source, unsigned source_width, unsigned source_height,
                  unsigned source_stride, I420Buffer& destination, const ConvertOptions& options = {});

// Like `bgra_to_i420`, for a source only some rows of which changed since
// `destination` was last filled from it at the same sizes: `changed_rows`
// holds one flag per source row (non-zero: changed, missing: changed), and
// only the destination row pairs that sample a changed row are converted
// again. The rest of `destination` is left as it was.
void bgra_to_i420_changed(std::span<const std::uint8_t> source, unsigned source_width, unsigned source_height,
                          unsigned source_stride, std::span<const std::uint8_t> changed_rows, I420Buffer& destination,
                          const ConvertOptions& options = {});

// The first rows of the destination row pairs that sample a source row
// flagged in `changed_rows` (missing flags count as changed), in order.
std::vector<unsigned> changed_row_pairs(std::span<const std::uint8_t> changed_rows, unsigned source_height,
                                        unsigned destination_height);

// Row pairs a worker of a partial conversion takes at least: fewer are not
// worth waking a worker for.
inline constexpr unsigned min_row_pairs_per_worker = 16;

// A read-only planar 4:2:0 picture: `y` holds `height` rows of `width`
// samples at `y_stride`, `u` and `v` each (height + 1) / 2 rows of
// (width + 1) / 2 samples at their strides. The planes belong to the caller.
struct I420View {
    std::span<const std::uint8_t> y;
    std::span<const std::uint8_t> u;
    std::span<const std::uint8_t> v;
    unsigned y_stride = 0;
    unsigned u_stride = 0;
    unsigned v_stride = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// The view of a whole buffer, at the strides its layout has.
I420View i420_view(const I420Buffer& buffer);

// Resizes `rgba` to width × height × 4 bytes and fills it with R, G, B, 255.
// The planes must cover the picture at the given strides; planes that do not
// end the process, since only a faulty decoder hands those over.
void i420_to_rgba(const I420View& picture, std::vector<std::uint8_t>& rgba, const ConvertOptions& options = {});
// The same into bytes the caller owns (the viewer's texels), which must be
// exactly width × height × 4.
void i420_to_rgba(const I420View& picture, std::span<std::uint8_t> rgba, const ConvertOptions& options = {});

}  // namespace norvale::yuv
