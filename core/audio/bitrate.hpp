// The bitrate of one outgoing sound, stepped every 400 ms from the
// connection's losses and round-trip time.
#pragma once

#include <chrono>
#include <cstdint>

namespace norvale::audio {

using Clock = std::chrono::steady_clock;

struct AudioBitrateControl {
    Clock::duration smallest_rtt = std::chrono::seconds(10);
    Clock::time_point last_change;
    std::uint64_t lost_at_last_step = 0;
    std::uint32_t bitrate = 0;  // bit/s
    std::uint32_t maximum = 0;  // bit/s
};

AudioBitrateControl make_bitrate_control(std::uint32_t initial, std::uint32_t maximum, Clock::time_point now);

// One step at `now`: down by a fifth when packets were lost since the last
// step or the round trip exceeds twice the smallest plus 60 ms; up by a
// quarter after more than 2 s without change; kept within 16000 .. maximum.
std::uint32_t next_audio_bitrate(AudioBitrateControl& control, std::uint64_t lost_packets, Clock::duration rtt,
                                 Clock::time_point now);

}  // namespace norvale::audio
