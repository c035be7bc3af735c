#include "qel-cizici/ui-yazilim/layer_pool.hpp"

#include <algorithm>
#include <utility>

namespace ui_yazilim {

PixelBuffer LayerPool::take_zeroed(std::size_t pixels) {
    PixelBuffer layer;
    if (pixels < pooled_pixels) {
        layer.resize_zeroed(pixels);
        return layer;
    }
    {
        const std::lock_guard lock(mutex_);
        const auto fits = std::ranges::find_if(spare_, [&](const auto& b) { return b.capacity() >= pixels; });
        if (fits == spare_.end()) {
            ++allocations_;
        } else {
            std::swap(*fits, spare_.back());
            layer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Zeroed outside the lock: the other threads only wait for the search.
    layer.resize_zeroed(pixels);
    return layer;
}

void LayerPool::give_back(PixelBuffer&& layer) {
    if (layer.capacity() < pooled_pixels) return;
    const std::lock_guard lock(mutex_);
    if (spare_.size() < spare_limit) spare_.push_back(std::move(layer));
}

std::size_t LayerPool::allocations() const {
    const std::lock_guard lock(mutex_);
    return allocations_;
}

}  // namespace ui_yazilim
