// The 16-bit sample conversions of the audio devices.
#pragma once

#include <cmath>
#include <cstdint>

namespace norvale::platform::linux_audio {

// -32768 becomes -1.0 and 32767 becomes 32767/32768.
constexpr float s16_to_float(std::int16_t sample) { return static_cast<float>(sample) / 32768.0F; }

// Clamped to -1.0 .. 1.0, scaled by 32767 and truncated toward zero, so 1.0
// becomes 32767, -1.0 becomes -32767 and 0.5 becomes 16383; NaN becomes 0.
inline std::int16_t float_to_s16(float sample) {
    if (std::isnan(sample)) return 0;
    const float clamped = sample < -1.0F ? -1.0F : (sample > 1.0F ? 1.0F : sample);
    return static_cast<std::int16_t>(clamped * 32767.0F);
}

}  // namespace norvale::platform::linux_audio
