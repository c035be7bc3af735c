#include "core/yuv/convert.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/thread.hpp"
#include "core/yuv/kernels.hpp"

namespace norvale::yuv {
namespace {

unsigned ceil_div(unsigned a, unsigned b) { return (a + b - 1) / b; }

std::vector<RowBand> bands_of(unsigned height, unsigned rows_per_band) {
    std::vector<RowBand> bands;
    for (unsigned begin = 0; begin < height; begin += rows_per_band) {
        bands.push_back({begin, std::min(height, begin + rows_per_band)});
    }
    return bands;
}

// Runs `work` for every band at once and waits for all. The bands run on
// oneTBB's workers, which persist across calls: starting a thread per band for
// every picture cost more than converting it. Each calling thread keeps its
// own arena with one slot per band (its own slot included), so a conversion
// never runs on more threads than it has bands, and the capture and decode
// threads never take each other's slots.
template <class Work>
void run_bands(const std::vector<RowBand>& bands, const Work& work) {
    if (bands.empty()) return;
    const int count = static_cast<int>(bands.size());
    thread_local int arena_slots = 0;
    thread_local std::optional<tbb::task_arena> arena;
    if (arena_slots != count) {
        arena.emplace(count);
        arena_slots = count;
    }
    arena->execute([&] {
        tbb::parallel_for(0, count, [&](int i) { work(bands[static_cast<std::size_t>(i)]); },
                          tbb::simple_partitioner{});
    });
}

unsigned threads_of(const ConvertOptions& options) {
    return options.threads != 0 ? options.threads : conversion_thread_count();
}

// One destination pixel of a scaled picture: each channel the rounded mean of
// the four source samples the maps give for it.
inline void resample_row(const std::uint8_t* source, unsigned stride, std::pair<std::uint32_t, std::uint32_t> rows,
                         const SampleMap& columns, std::uint8_t* out) {
    const std::uint8_t* ra = source + std::size_t{rows.first} * stride;
    const std::uint8_t* rb = source + std::size_t{rows.second} * stride;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const std::size_t ca = std::size_t{columns[x].first} * 4;
        const std::size_t cb = std::size_t{columns[x].second} * 4;
        for (int c = 0; c < 3; ++c) {
            out[x * 4 + c] = static_cast<std::uint8_t>((ra[ca + c] + ra[cb + c] + rb[ca + c] + rb[cb + c] + 2) >> 2);
        }
        out[x * 4 + 3] = 255;
    }
}

}  // namespace

unsigned conversion_thread_count(unsigned processors) { return processors == 0 ? 4 : std::min(processors, 8u); }

unsigned conversion_thread_count() { return conversion_thread_count(std::thread::hardware_concurrency()); }

SampleMap sample_map(std::uint32_t source_size, std::uint32_t destination_size) {
    SampleMap map(destination_size);
    if (source_size == destination_size) {
        for (std::uint32_t i = 0; i < destination_size; ++i) map[i] = {i, i};
        return map;
    }
    const double ratio = static_cast<double>(source_size) / destination_size;
    const std::uint32_t last = source_size == 0 ? 0 : source_size - 1;
    auto sample = [&](double position) {
        const double value = position * ratio;
        const auto whole = value <= 0 ? std::uint32_t{0} : static_cast<std::uint32_t>(std::min(value, 4294967295.0));
        return std::min(whole, last);
    };
    for (std::uint32_t i = 0; i < destination_size; ++i) map[i] = {sample(i + 0.25), sample(i + 0.75)};
    return map;
}

std::vector<RowBand> i420_bands(unsigned height, unsigned threads) {
    if (height == 0) return {};
    return bands_of(height, 2 * ceil_div(height / 2, std::max(threads, 1u)));
}

std::vector<RowBand> rgba_bands(unsigned height, unsigned threads) {
    const unsigned pairs = std::max(1u, ceil_div(height / 2, std::max(threads, 1u)));
    return bands_of(height, 2 * pairs);
}

void bgra_to_i420(std::span<const std::uint8_t> source, unsigned source_width, unsigned source_height,
                  unsigned source_stride, I420Buffer& destination, const ConvertOptions& options) {
    const unsigned width = destination.width;
    const unsigned height = destination.height;
    if (width == 0 || height == 0) return;
    if (source_width == 0 || source_height == 0 || source_stride < source_width * 4 ||
        source.size() < std::size_t{source_height - 1} * source_stride + std::size_t{source_width} * 4 ||
        destination.y.size() < std::size_t{width} * height || destination.u.size() < std::size_t{width / 2} * (height / 2) ||
        destination.v.size() < std::size_t{width / 2} * (height / 2)) {
        fatal("bgra_to_i420: picture smaller than its size");
    }
    const detail::RowKernels& kernels = detail::kernels_for(options.simd);
    const bool scaled = source_width != width || source_height != height;
    const SampleMap columns = scaled ? sample_map(source_width, width) : SampleMap{};
    const SampleMap rows = scaled ? sample_map(source_height, height) : SampleMap{};
    const std::uint8_t* src = source.data();

    run_bands(i420_bands(height, threads_of(options)), [&](RowBand band) {
        std::vector<std::uint8_t> scratch(scaled ? std::size_t{width} * 8 : 0);
        for (unsigned r = band.begin; r < band.end; r += 2) {
            const std::uint8_t* row0;
            const std::uint8_t* row1;
            if (scaled) {
                resample_row(src, source_stride, rows[r], columns, scratch.data());
                resample_row(src, source_stride, rows[r + 1], columns, scratch.data() + std::size_t{width} * 4);
                row0 = scratch.data();
                row1 = scratch.data() + std::size_t{width} * 4;
            } else {
                row0 = src + std::size_t{r} * source_stride;
                row1 = row0 + source_stride;
            }
            const std::size_t chroma = std::size_t{r / 2} * (width / 2);
            kernels.bgra_rows_to_i420(row0, row1, width, destination.y.data() + std::size_t{r} * width,
                                      destination.y.data() + std::size_t{r + 1} * width, destination.u.data() + chroma,
                                      destination.v.data() + chroma);
        }
    });
}

void i420_to_rgba(std::span<const std::uint8_t> y, std::span<const std::uint8_t> u, std::span<const std::uint8_t> v,
                  unsigned y_stride, unsigned u_stride, unsigned v_stride, unsigned width, unsigned height,
                  std::vector<std::uint8_t>& rgba, const ConvertOptions& options) {
    rgba.resize(std::size_t{width} * height * 4);
    if (width == 0 || height == 0) return;
    const unsigned chroma_width = (width + 1) / 2;
    const unsigned chroma_rows = (height + 1) / 2;
    auto covers = [](std::span<const std::uint8_t> plane, unsigned stride, unsigned row_bytes, unsigned rows) {
        return stride >= row_bytes && plane.size() >= std::size_t{rows - 1} * stride + row_bytes;
    };
    if (!covers(y, y_stride, width, height) || !covers(u, u_stride, chroma_width, chroma_rows) ||
        !covers(v, v_stride, chroma_width, chroma_rows)) {
        fatal("i420_to_rgba: planes smaller than the picture");
    }
    const detail::RowKernels& kernels = detail::kernels_for(options.simd);
    run_bands(rgba_bands(height, threads_of(options)), [&](RowBand band) {
        for (unsigned row = band.begin; row < band.end; ++row) {
            kernels.i420_row_to_rgba(y.data() + std::size_t{row} * y_stride, u.data() + std::size_t{row / 2} * u_stride,
                                     v.data() + std::size_t{row / 2} * v_stride, width,
                                     rgba.data() + std::size_t{row} * width * 4);
        }
    });
}

}  // namespace norvale::yuv
