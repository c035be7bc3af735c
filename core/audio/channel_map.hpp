// How one sample frame of any channel count becomes the one or two channels
// a session carries.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace norvale::audio {

// To one channel: the average of all, summed in order from -0.0 in 32-bit
// float (second is then 0). To two: the first two channels, or the first
// twice for a mono frame. `frame` holds at least one sample.
inline std::pair<float, float> map_frame(std::span<const float> frame, std::uint8_t target_channels) {
    if (target_channels == 1) {
        float sum = -0.0F;
        for (const float sample : frame) sum += sample;
        return {sum / static_cast<float>(frame.size()), 0.0F};
    }
    return {frame[0], frame.size() >= 2 ? frame[1] : frame[0]};
}

}  // namespace norvale::audio
