// The institution's side of the main window: the channel the institution
// tasks answer on, what each answer changes, and the online round that asks
// the institution server which saved devices are online.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/main_ui/devices_page.hpp"
#include "app/main_ui/state.hpp"
#include "core/config/config.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"

namespace norvale::main_ui {

namespace kurum_event {
// The devices the server reported online: the whole answer, not a change.
struct OnlineDevices {
    std::vector<std::string> ids;
};
}  // namespace kurum_event

// What the institution tasks send the window; the sign-in's and the shared
// book's answers join it with those features.
using KurumEvent = std::variant<kurum_event::OnlineDevices>;

// Applies every answer waiting in `events`, in order, until it is empty or
// closed.
void take_kurum_events(rt::mpsc::Receiver<KurumEvent>& events, DevicePages& devices);

// How often the window asks which devices are online.
inline constexpr std::chrono::seconds online_round_interval{20};

// Whether a round is due at `now`, and with which IDs: none when the trimmed
// `server` is blank or less than 20 s passed since `last_check` (one ahead
// of `now` counts as not yet due); otherwise the saved devices' targets that
// normalise to device IDs, normalised, sorted, each once, which may be none
// (then nothing is asked, yet the round counts as held).
std::optional<std::vector<std::string>> online_round(const config::Config& settings, Clock::time_point last_check,
                                                     Clock::time_point now);

// Asks about `ids` and sends `OnlineDevices` with the answer, then asks the
// window for a frame; a failed query is logged and sends nothing, so the
// window keeps its last answer.
rt::awaitable<void> kurum_online_task(config::Config settings, std::vector<std::string> ids,
                                      rt::mpsc::UnboundedSender<KurumEvent> events);

// Holds the round when it is due (`last_check` = now) and starts its task on
// `runtime` when there are IDs to ask about.
void start_online_round(rt::Runtime& runtime, const config::Config& settings, Clock::time_point& last_check,
                        const rt::mpsc::UnboundedSender<KurumEvent>& events, Clock::time_point now);

}  // namespace norvale::main_ui
