#include "core/audio/playback_buffer.hpp"

#include <algorithm>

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

void PlaybackBuffer::mix_at(std::size_t offset, std::span<const float> samples) {
    const std::lock_guard lock(mutex_);
    if (queue_.size() < offset) queue_.resize(offset, 0.0F);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t at = offset + i;
        if (at < queue_.size()) {
            queue_[at] = std::clamp(queue_[at] + samples[i], -1.0F, 1.0F);
        } else {
            queue_.push_back(samples[i]);
        }
    }
}

void PlaybackBuffer::fill(std::span<float> out) {
    const std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(out.size(), queue_.size());
    for (std::size_t i = 0; i < taken; ++i) out[i] = queue_[i] * volume_;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0F);
}

}  // namespace norvale::audio
