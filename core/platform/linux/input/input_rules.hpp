// The decision rules of input injection as plain functions over plain records:
// pointer mapping, wheel accumulation, held keys and buttons, text to keysyms,
// and when a refused input is worth a notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/input.hpp"

namespace norvale::platform {

// A point on the root window (the virtual desktop), in pixels.
struct RootPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// x and y (0..1, clamped) of `display` on the root window; a coordinate that
// is not a number maps to the root's origin on that axis.
RootPoint root_point(const DisplayRect& display, float x, float y);

// Wheel counts in 1/120 notch units, as the wheel of the viewer's platform
// counts them: vertical positive away from the user, horizontal positive to the
// left (the sign the viewer's scroll carries).
struct WheelCounts {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;
};

struct ScrollRemainder {
    float horizontal = 0;
    float vertical = 0;
};

// Adds (dx, dy) × 2.4 to the remainder, takes the whole units out and keeps the
// fraction (so 50 units of scroll make 120, one notch).
WheelCounts accumulate_scroll(ScrollRemainder& remainder, float dx, float dy);

// Whole notches out of wheel counts: the X wheel only clicks, so counts below
// a notch wait in this remainder for the next scroll.
struct NotchRemainder {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;
};
struct WheelNotches {
    std::int32_t up = 0;     // negative: down
    std::int32_t right = 0;  // negative: left
};
inline constexpr std::int32_t max_notches_per_scroll = 100;
WheelNotches take_notches(NotchRemainder& remainder, WheelCounts counts);

// What this injector holds pressed, in press order.
class HeldInputs {
public:
    // A key is listed once however often it is pressed; a button once per press.
    void key_down(std::uint8_t key);
    void key_up(std::uint8_t key);
    void button_down(std::uint8_t button);
    void button_up(std::uint8_t button);
    std::vector<std::uint8_t> take_keys();
    std::vector<std::uint8_t> take_buttons();
    const std::vector<std::uint8_t>& keys() const { return keys_; }
    const std::vector<std::uint8_t>& buttons() const { return buttons_; }

private:
    std::vector<std::uint8_t> keys_;
    std::vector<std::uint8_t> buttons_;
};

// The X keysyms that type `text` one character at a time. Line ends ("\r",
// "\n" or "\r\n") become Return and "\t" Tab; other control characters type
// nothing.
std::vector<std::uint32_t> text_keysyms(std::string_view text);

enum class NoticeKind { uipi, secure, fail };
std::string_view notice_kind_name(NoticeKind kind);
std::string_view notice_text(NoticeKind kind);

// What the system tells about refused input when a press is diagnosed.
struct InputDiagnosis {
    std::optional<std::string> desktop_name;  // the input desktop's name, when known
    std::uint32_t failed_sends = 0;           // sends failed since the last diagnosis
    bool self_elevated = false;
    bool foreground_elevated = false;  // the foreground window belongs to another, elevated process
};
std::optional<NoticeKind> choose_notice_kind(const InputDiagnosis& facts);

// Runs the diagnosis at most once every 3 s and repeats a notice of one kind at
// most once every 30 s.
class NoticeThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // True (and remembered) when a diagnosis may run at `now`.
    bool diagnosis_due(Clock::time_point now);
    // True (and remembered) when a notice of `kind` may be given at `now`.
    bool notice_due(NoticeKind kind, Clock::time_point now);

private:
    std::optional<Clock::time_point> last_diagnosis_;
    std::optional<Clock::time_point> last_notice_;
    std::optional<NoticeKind> last_kind_;
};

}  // namespace norvale::platform
