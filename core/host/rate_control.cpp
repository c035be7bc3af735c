#include "core/host/rate_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvale::host {
namespace {

using namespace std::chrono_literals;

constexpr double decrease_factor = 0.75;
constexpr double increase_factor = 1.12;
constexpr auto rtt_growth_margin = 40ms;
constexpr auto calm_period = 1200ms;
constexpr std::uint32_t max_frames_per_round_trip = 12;
constexpr std::uint32_t in_flight_floor = 3;

std::uint32_t scaled(std::uint32_t bitrate, double factor) {
    const double product = std::trunc(static_cast<double>(bitrate) * factor);
    return static_cast<std::uint32_t>(
        std::clamp(product, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

std::uint32_t in_flight_limit(std::chrono::nanoseconds rtt, std::uint32_t fps) {
    const auto rtt_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count());
    const std::uint64_t frames = rtt_ms * fps / 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, max_frames_per_round_trip)) + in_flight_floor;
}

RateDecision rate_step(RateTimerState& state, const RateTimerConfig& config, std::uint32_t bitrate,
                       std::uint32_t congestion_count, std::chrono::nanoseconds rtt, RateClock::time_point now) {
    state.min_rtt = std::min(state.min_rtt, rtt);
    std::uint32_t next = bitrate;
    if (congestion_count != state.last_count || rtt > 2 * state.min_rtt + rtt_growth_margin) {
        next = scaled(bitrate, decrease_factor);
        state.last_decrease = now;
    } else if (now - state.last_decrease > calm_period) {
        next = scaled(bitrate, increase_factor);
    }
    state.last_count = congestion_count;
    return {.in_flight_limit = in_flight_limit(rtt, config.fps),
            .bitrate = std::clamp(next, config.min_bitrate, config.max_bitrate)};
}

void rate_timer_tick(VideoFlowState& flow, RateTimerState& state, const RateTimerConfig& config,
                     std::chrono::nanoseconds rtt, RateClock::time_point now) {
    const RateDecision decision = rate_step(state, config, flow.bitrate.load(), flow.congestion_count.load(), rtt, now);
    flow.in_flight_limit.store(decision.in_flight_limit);
    flow.bitrate.store(decision.bitrate);
}

}  // namespace norvale::host
