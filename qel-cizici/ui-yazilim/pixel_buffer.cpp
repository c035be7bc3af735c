#include "qel-cizici/ui-yazilim/pixel_buffer.hpp"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ui_yazilim {
namespace {

// Zeroed on the pool in pieces of this many pixels.
constexpr std::size_t zeroing_piece = 65536;

}  // namespace

void PixelBuffer::resize_zeroed(std::size_t size) {
    if (size > capacity_) {
        storage_ = std::make_unique_for_overwrite<std::uint32_t[]>(size);
        capacity_ = size;
    }
    size_ = size;
    const std::span<std::uint32_t> all = pixels();
    if (size < zeroing_piece) {
        std::ranges::fill(all, 0U);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, zeroing_piece),
                      [&](const tbb::blocked_range<std::size_t>& piece) {
                          std::ranges::fill(all.subspan(piece.begin(), piece.size()), 0U);
                      });
}

}  // namespace ui_yazilim
