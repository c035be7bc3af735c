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

// Runs `work` for every band at once and waits for all; a single band runs
// on the calling thread. The bands run on oneTBB's workers, which persist
// across calls: starting a thread per band for every picture cost more than
// converting it. Each calling thread keeps its own arena with `slots` slots
// (its own included), so the capture and decode threads never take each
// other's slots, and a conversion never runs on more threads than it has
// bands.
template <class Work>
void run_bands(const std::vector<RowBand>& bands, unsigned slots, const Work& work) {
    if (bands.empty()) return;
    if (bands.size() == 1) return work(bands.front());
    const int count = static_cast<int>(bands.size());
    const int arena_size = std::max(count, static_cast<int>(slots));
    thread_local int arena_slots = 0;
    thread_local std::optional<tbb::task_arena> arena;
    if (arena_slots != arena_size) {
        arena.emplace(arena_size);
        arena_slots = arena_size;
    }
    arena->execute([&] {
        tbb::parallel_for(
            0, count, [&](int i) { work(bands[static_cast<std::size_t>(i)]); }, tbb::simple_partitioner{});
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

// One BGRA → I420 conversion, checked and ready to fill any row pair.
class I420Conversion {
public:
    I420Conversion(std::span<const std::uint8_t> source, unsigned source_width, unsigned source_height,
                   unsigned source_stride, I420Buffer& destination, const ConvertOptions& options)
        : source_(source.data()),
          stride_(source_stride),
          destination_(destination),
          kernels_(detail::kernels_for(options.simd)),
          scaled_(source_width != destination.width || source_height != destination.height),
          columns_(scaled_ ? sample_map(source_width, destination.width) : SampleMap{}),
          rows_(scaled_ ? sample_map(source_height, destination.height) : SampleMap{}) {
        const unsigned width = destination.width;
        const unsigned height = destination.height;
        if (source_width == 0 || source_height == 0 || source_stride < source_width * 4 ||
            source.size() < std::size_t{source_height - 1} * source_stride + std::size_t{source_width} * 4 ||
            destination.y.size() < std::size_t{width} * height ||
            destination.u.size() < std::size_t{width / 2} * (height / 2) ||
            destination.v.size() < std::size_t{width / 2} * (height / 2)) {
            fatal("bgra_to_i420: picture smaller than its size");
        }
    }

    // Scratch for one worker: two resampled rows when scaling.
    std::vector<std::uint8_t> scratch() const {
        return std::vector<std::uint8_t>(scaled_ ? std::size_t{destination_.width} * 8 : 0);
    }

    // Destination rows `r` and `r + 1` (`r` even).
    void row_pair(unsigned r, std::vector<std::uint8_t>& scratch) const {
        const unsigned width = destination_.width;
        const std::uint8_t* row0;
        const std::uint8_t* row1;
        if (scaled_) {
            resample_row(source_, stride_, rows_[r], columns_, scratch.data());
            resample_row(source_, stride_, rows_[r + 1], columns_, scratch.data() + std::size_t{width} * 4);
            row0 = scratch.data();
            row1 = scratch.data() + std::size_t{width} * 4;
        } else {
            row0 = source_ + std::size_t{r} * stride_;
            row1 = row0 + stride_;
        }
        const std::size_t chroma = std::size_t{r / 2} * (width / 2);
        kernels_.bgra_rows_to_i420(row0, row1, width, destination_.y.data() + std::size_t{r} * width,
                                   destination_.y.data() + std::size_t{r + 1} * width, destination_.u.data() + chroma,
                                   destination_.v.data() + chroma);
    }

private:
    const std::uint8_t* source_;
    unsigned stride_;
    I420Buffer& destination_;
    const detail::RowKernels& kernels_;
    bool scaled_;
    SampleMap columns_;
    SampleMap rows_;
};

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
    if (destination.width == 0 || destination.height == 0) return;
    const I420Conversion conversion(source, source_width, source_height, source_stride, destination, options);
    const unsigned threads = threads_of(options);
    run_bands(i420_bands(destination.height, threads), threads, [&](RowBand band) {
        std::vector<std::uint8_t> scratch = conversion.scratch();
        for (unsigned r = band.begin; r < band.end; r += 2) conversion.row_pair(r, scratch);
    });
}

std::vector<unsigned> changed_row_pairs(std::span<const std::uint8_t> changed_rows, unsigned source_height,
                                        unsigned destination_height) {
    auto changed = [&](std::uint32_t row) { return row >= changed_rows.size() || changed_rows[row] != 0; };
    const bool scaled = source_height != destination_height;
    const SampleMap rows = scaled ? sample_map(source_height, destination_height) : SampleMap{};
    std::vector<unsigned> pairs;
    for (unsigned r = 0; r + 1 < destination_height; r += 2) {
        const bool needed = scaled ? changed(rows[r].first) || changed(rows[r].second) || changed(rows[r + 1].first) ||
                                         changed(rows[r + 1].second)
                                   : changed(r) || changed(r + 1);
        if (needed) pairs.push_back(r);
    }
    return pairs;
}

void bgra_to_i420_changed(std::span<const std::uint8_t> source, unsigned source_width, unsigned source_height,
                          unsigned source_stride, std::span<const std::uint8_t> changed_rows, I420Buffer& destination,
                          const ConvertOptions& options) {
    if (destination.width == 0 || destination.height == 0) return;
    const I420Conversion conversion(source, source_width, source_height, source_stride, destination, options);
    const std::vector<unsigned> pairs = changed_row_pairs(changed_rows, source_height, destination.height);
    if (pairs.empty()) return;
    const unsigned threads = threads_of(options);
    const auto count = static_cast<unsigned>(pairs.size());
    const unsigned workers = std::clamp(count / min_row_pairs_per_worker, 1u, threads);
    // The bands here index `pairs`, not rows.
    run_bands(bands_of(count, ceil_div(count, workers)), threads, [&](RowBand band) {
        std::vector<std::uint8_t> scratch = conversion.scratch();
        for (unsigned i = band.begin; i < band.end; ++i) conversion.row_pair(pairs[i], scratch);
    });
}

I420View i420_view(const I420Buffer& buffer) {
    return {.y = buffer.y,
            .u = buffer.u,
            .v = buffer.v,
            .y_stride = buffer.width,
            .u_stride = buffer.width / 2,
            .v_stride = buffer.width / 2,
            .width = buffer.width,
            .height = buffer.height};
}

void i420_to_rgba(const I420View& picture, std::vector<std::uint8_t>& rgba, const ConvertOptions& options) {
    rgba.resize(std::size_t{picture.width} * picture.height * 4);
    i420_to_rgba(picture, std::span<std::uint8_t>(rgba), options);
}

void i420_to_rgba(const I420View& picture, std::span<std::uint8_t> rgba, const ConvertOptions& options) {
    const auto& [y, u, v, y_stride, u_stride, v_stride, width, height] = picture;
    if (rgba.size() != std::size_t{width} * height * 4) fatal("i420_to_rgba: destination not of the picture's size");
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
    const unsigned threads = threads_of(options);
    run_bands(rgba_bands(height, threads), threads, [&](RowBand band) {
        for (unsigned row = band.begin; row < band.end; ++row) {
            kernels.i420_row_to_rgba(y.data() + std::size_t{row} * y_stride, u.data() + std::size_t{row / 2} * u_stride,
                                     v.data() + std::size_t{row / 2} * v_stride, width,
                                     rgba.data() + std::size_t{row} * width * 4);
        }
    });
}

}  // namespace norvale::yuv
