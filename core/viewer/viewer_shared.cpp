#include "core/viewer/viewer_shared.hpp"

#include <utility>

namespace norvale::viewer {

void ViewerShared::publish(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                           std::uint64_t seq) {
    std::vector<std::uint8_t> replaced;
    {
        const std::lock_guard lock(mutex_);
        if (frame_) replaced = std::move(frame_->rgba);
        frame_ = DecodedPicture{.rgba = std::move(rgba), .width = width, .height = height, .seq = seq};
        frame_seq_.fetch_add(1, std::memory_order_release);
    }
    rgba = std::move(replaced);
}

std::optional<DecodedPicture> ViewerShared::copy_picture() const {
    const std::lock_guard lock(mutex_);
    return frame_;
}

bool ViewerShared::read_picture(const std::function<void(const DecodedPicture&)>& read) const {
    const std::lock_guard lock(mutex_);
    if (!frame_) return false;
    read(*frame_);
    return true;
}

}  // namespace norvale::viewer
