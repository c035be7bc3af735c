#include "qel-cizici/ui-yazilim/pixel_buffer.hpp"

#include <algorithm>

#include "qel-cizici/ui-yazilim/pool_work.hpp"

namespace ui_yazilim {
namespace {

// Zeroed on the pool, when large enough, in pieces of this many pixels.
constexpr std::size_t zeroing_piece = 65536;

}  // namespace

void PixelBuffer::resize_zeroed(std::size_t size) {
    if (size > capacity_) {
        storage_ = std::make_unique_for_overwrite<std::uint32_t[]>(size);
        capacity_ = size;
    }
    size_ = size;
    const std::span<std::uint32_t> all = pixels();
    run_pieces(size, pool_pixels, {0, size, zeroing_piece},
               [&](std::size_t begin, std::size_t end) { std::ranges::fill(all.subspan(begin, end - begin), 0U); });
}

}  // namespace ui_yazilim
