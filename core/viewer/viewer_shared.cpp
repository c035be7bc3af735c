#include "core/viewer/viewer_shared.hpp"

#include <type_traits>
#include <utility>

namespace norvale::viewer {

// The byte view below relies on both: texels packed without padding, bytes
// of the one type allowed to alias them.
static_assert(sizeof(ui_yazilim::Rgba) == 4);
static_assert(std::is_same_v<std::uint8_t, unsigned char>);

std::span<std::uint8_t> texel_bytes(Texels& texels) {
    return {reinterpret_cast<std::uint8_t*>(texels.data()), texels.size() * sizeof(ui_yazilim::Rgba)};
}

void ViewerShared::publish(Texels& texels, std::uint32_t width, std::uint32_t height, std::uint64_t seq) {
    Texels next;
    {
        const std::lock_guard lock(mutex_);
        if (frame_) {
            next = std::move(frame_->texels);
        } else if (!spares_.empty()) {
            next = std::move(spares_.back());
            spares_.pop_back();
        }
        frame_ = DecodedPicture{.texels = std::move(texels), .width = width, .height = height, .seq = seq};
        frame_seq_.fetch_add(1, std::memory_order_release);
    }
    texels = std::move(next);
}

std::optional<DecodedPicture> ViewerShared::copy_picture() const {
    const std::lock_guard lock(mutex_);
    return frame_;
}

std::optional<DecodedPicture> ViewerShared::take_picture(Texels spare) {
    const std::lock_guard lock(mutex_);
    if (spare.capacity() != 0 && spares_.size() < kept_spare_buffers) spares_.push_back(std::move(spare));
    return std::exchange(frame_, std::nullopt);
}

}  // namespace norvale::viewer
