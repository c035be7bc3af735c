// A pixel buffer whose storage is not initialised when it is allocated:
// a large one is then zeroed in pieces on the pool instead of by the one
// thread that allocates it (a full-window layer or frame is 8 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ui_yazilim {

class PixelBuffer {
public:
    PixelBuffer() = default;

    // `size` pixels, all 0, in the storage already held when it is large
    // enough.
    void resize_zeroed(std::size_t size);

    std::uint32_t* data() { return storage_.get(); }
    std::span<std::uint32_t> pixels() { return {storage_.get(), size_}; }
    std::span<const std::uint32_t> pixels() const { return {storage_.get(), size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

private:
    std::unique_ptr<std::uint32_t[]> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace ui_yazilim
