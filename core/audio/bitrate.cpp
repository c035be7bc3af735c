#include "core/audio/bitrate.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/audio/sources.hpp"

namespace norvale::audio {

using namespace std::chrono_literals;

AudioBitrateControl make_bitrate_control(std::uint32_t initial, std::uint32_t maximum, Clock::time_point now) {
    return AudioBitrateControl{.last_change = now, .bitrate = initial, .maximum = maximum};
}

namespace {
std::uint32_t scaled(std::uint32_t bitrate, double factor) {
    const double value = std::clamp(static_cast<double>(bitrate) * factor, 0.0,
                                    static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(value);
}
}  // namespace

std::uint32_t next_audio_bitrate(AudioBitrateControl& control, std::uint64_t lost_packets, Clock::duration rtt,
                                 Clock::time_point now) {
    control.smallest_rtt = std::min(control.smallest_rtt, rtt);
    const std::uint64_t previous = std::exchange(control.lost_at_last_step, lost_packets);
    // A clock that reads earlier than the last change counts as no time.
    const Clock::duration calm = std::max(now - control.last_change, Clock::duration::zero());
    std::uint32_t value = control.bitrate;
    if (lost_packets > previous || rtt > 2 * control.smallest_rtt + 60ms) {
        control.last_change = now;
        value = scaled(control.bitrate, 0.8);
    } else if (calm > 2s) {
        control.last_change = now;
        value = scaled(control.bitrate, 1.25);
    }
    control.bitrate = std::clamp(value, minimum_bitrate, control.maximum);
    return control.bitrate;
}

}  // namespace norvale::audio
