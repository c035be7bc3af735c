// The rules, shared by both capturers, that decide when a picture is encoded:
// changes, refresh re-sends of an unchanged picture, congestion and key frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace norvale::capture {

using Clock = std::chrono::steady_clock;

// Where a capturer reads the time and waits for its next capture: the steady
// clock, or a test's own, so that pacing can be checked step by step.
struct CaptureClock {
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<void(Clock::duration)> sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
};

struct PacingState {
    bool has_picture = false;
    bool congested = false;
    bool pending = false;  // a change arrived while congested
    bool resend = true;    // encode the held picture again at the next chance
    std::uint32_t refresh_count = 0;
    Clock::time_point last_encode{};
    bool draw_cursor = false;
};

// Re-sends after a change while the viewer may have missed it.
inline constexpr std::uint32_t max_refreshes = 3;
inline constexpr auto refresh_interval = std::chrono::milliseconds(250);

// The shortcut at the start of every call: true (and the flags cleared) when
// the held picture is to be encoded now without capturing.
bool take_resend(PacingState& state);

// After a capture: whether to encode the held picture now.
bool encode_after_capture(PacingState& state, bool changed, Clock::time_point now);

}  // namespace norvale::capture
