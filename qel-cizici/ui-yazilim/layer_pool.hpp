// Spare pixel buffers for large layers: a layer that changes every frame
// (an animation, the remote picture) would otherwise cost one large
// allocation and one large free per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qel-cizici/ui-yazilim/pixel_buffer.hpp"

namespace ui_yazilim {

class LayerPool {
public:
    // Layers of at least this many pixels come from and go back to the pool.
    static constexpr std::size_t pooled_pixels = 65536;
    static constexpr std::size_t spare_limit = 4;

    // `pixels` zero pixels, in a spare buffer when one is large enough.
    // Safe to call from several threads at once.
    PixelBuffer take_zeroed(std::size_t pixels);
    // Keeps a large layer's buffer while fewer than four are spare; drops
    // anything else.
    void give_back(PixelBuffer&& layer);

    // Buffers of pooled size allocated because no spare one fitted.
    std::size_t allocations() const;

private:
    mutable std::mutex mutex_;
    std::vector<PixelBuffer> spare_;
    std::size_t allocations_ = 0;
};

}  // namespace ui_yazilim
