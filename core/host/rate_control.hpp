// The video rate timer's rules: how many frames may be unacknowledged and
// which bitrate the encoder aims at, from the round-trip time and congestion.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/host/video_flow.hpp"

namespace norvale::host {

using RateClock = std::chrono::steady_clock;

inline constexpr auto rate_timer_period = std::chrono::milliseconds(400);

// Frames sent in one round trip, at most 12, plus 3: between 3 and 15.
std::uint32_t in_flight_limit(std::chrono::nanoseconds rtt, std::uint32_t fps);

// The rate timer's memory between ticks.
struct RateTimerState {
    explicit RateTimerState(RateClock::time_point started) : last_decrease(started) {}

    std::chrono::nanoseconds min_rtt = std::chrono::seconds(10);
    RateClock::time_point last_decrease;  // no raise within the calm period after it
    std::uint32_t last_count = 0;         // congestion_count seen at the previous tick
};

// What one stream's timer works with; `fps` already clamped, minimum ≤ maximum.
struct RateTimerConfig {
    std::uint32_t fps = 0;
    std::uint32_t min_bitrate = 0;
    std::uint32_t max_bitrate = 0;
};

struct RateDecision {
    std::uint32_t in_flight_limit = 0;
    std::uint32_t bitrate = 0;
    bool operator==(const RateDecision&) const = default;
};

// One tick: the bitrate falls by a quarter after a new congestion episode or
// when `rtt` exceeds twice the lowest round trip seen plus 40 ms, and rises
// by 12 % when more than 1.2 s have passed since the last fall; the result is
// kept within the configured bitrates. Updates `state`.
RateDecision rate_step(RateTimerState& state, const RateTimerConfig& config, std::uint32_t bitrate,
                       std::uint32_t congestion_count, std::chrono::nanoseconds rtt, RateClock::time_point now);

// `rate_step` read from and stored into the stream's shared record.
void rate_timer_tick(VideoFlowState& flow, RateTimerState& state, const RateTimerConfig& config,
                     std::chrono::nanoseconds rtt, RateClock::time_point now);

}  // namespace norvale::host
