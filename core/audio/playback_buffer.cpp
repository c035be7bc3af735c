#include "core/audio/playback_buffer.hpp"

#include <algorithm>
#include <functional>

namespace norvale::audio {

void PlaybackBuffer::set_channels(std::uint8_t device_channels) {
    channels_.store(std::clamp<std::uint8_t>(device_channels, 1, 2));
}

void PlaybackBuffer::set_volume(float volume) {
    const std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0F, 1.5F);
}

std::size_t PlaybackBuffer::queued() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void PlaybackBuffer::append_mixed(std::span<const std::span<const float>> frames) {
    std::size_t length = 0;
    for (const std::span<const float> frame : frames) length = std::max(length, frame.size());
    const std::lock_guard lock(mutex_);
    const std::size_t start = queue_.size();
    queue_.resize(start + length, 0.0F);
    const auto appended = queue_.begin() + static_cast<std::ptrdiff_t>(start);
    for (const std::span<const float> frame : frames) {
        std::transform(frame.begin(), frame.end(), appended, appended, std::plus<>());
    }
    std::for_each(appended, queue_.end(), [](float& sample) { sample = std::clamp(sample, -1.0F, 1.0F); });
}

std::size_t PlaybackBuffer::fill(std::span<float> out) {
    const std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(out.size(), queue_.size());
    for (std::size_t i = 0; i < taken; ++i) out[i] = queue_[i] * volume_;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0F);
    return taken;
}

}  // namespace norvale::audio
