// The institution's side of the main window: the channel the institution
// tasks answer on, what each answer changes, the tasks the window starts
// (the start-up question for the sign-in methods, the shared book's
// synchronisation and the online round that asks which devices are online).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/main_ui/devices_page.hpp"
#include "app/main_ui/state.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/kurum/defter.hpp"
#include "core/kurum/oturum.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"

namespace norvale::main_ui {

namespace kurum_event {
// The sign-in methods the server offers, one byte each: 0 the user name and
// password, any other value the browser.
struct KurumInfo {
    std::vector<std::uint8_t> methods;
};
struct SignedIn {
    kurum::Oturum session;
};
struct SignInFailed {
    std::string text;
};
// A browser sign-in waits for the user's approval there.
struct BrowserCode {
    std::string address;  // to open in the browser
    std::string code;     // to enter there
    std::string request;  // kept, not shown
    bool operator==(const BrowserCode&) const = default;
};
// The devices the server reported online: the whole answer, not a change.
struct OnlineDevices {
    std::vector<std::string> ids;
};
struct BookSynced {
    bool conflict = false;  // another user changed the book too
};
struct BookSyncFailed {
    std::string text;
};
}  // namespace kurum_event

// What the institution tasks send the window.
using KurumEvent =
    std::variant<kurum_event::KurumInfo, kurum_event::SignedIn, kurum_event::SignInFailed, kurum_event::BrowserCode,
                 kurum_event::OnlineDevices, kurum_event::BookSynced, kurum_event::BookSyncFailed>;

// The institution sign-in dialog while it is open.
struct SignInDialog {
    std::string user_name{};
    std::string password{};
    std::optional<std::string> error{};
    std::optional<kurum_event::BrowserCode> browser_code{};
    bool busy = false;            // a sign-in is under way
    bool focus_user_name = true;  // the field takes the keyboard once
    bool operator==(const SignInDialog&) const = default;
};

// What the window holds of the institution.
struct KurumState {
    std::optional<kurum::Oturum> session{};
    kurum::OrtakDefter book{};
    std::vector<std::uint8_t> sign_in_methods{};  // empty: sign-in closed or not yet known
    std::optional<SignInDialog> sign_in_dialog{};
    bool book_conflict = false;
    bool operator==(const KurumState&) const = default;
};

// The parts of the window the answers change: the book is read again from
// `home` once a synchronisation wrote it.
struct KurumTargets {
    KurumState& kurum;
    DevicePages& devices;
    HostState& notices;
    const config::DataDir& home;
};

// Applies one answer at `now`; true when the shared book's synchronisation
// is to start (which `start_book_sync` still judges).
bool apply_kurum_event(const KurumTargets& targets, KurumEvent event, Clock::time_point now);

// Whether a synchronisation may start: a session usable now and the team
// book's synchronisation switched on.
bool book_sync_allowed(const KurumState& kurum, const config::Config& settings);

// Starts `ortak_defter_sync_task` on `runtime` when `book_sync_allowed`.
void start_book_sync(rt::Runtime& runtime, const KurumState& kurum, const config::Config& settings,
                     const config::DataDir& home, const rt::mpsc::UnboundedSender<KurumEvent>& events);

// Asks the server for its sign-in methods and sends `KurumInfo`; a failed
// question sends nothing.
rt::awaitable<void> kurum_request_task(config::Config settings, rt::mpsc::UnboundedSender<KurumEvent> events);

// Starts `kurum_request_task` on `runtime` when the trimmed `server` is not
// blank.
void start_kurum_request(rt::Runtime& runtime, const config::Config& settings,
                         const rt::mpsc::UnboundedSender<KurumEvent>& events);

// Synchronises the shared book of `home` and sends `BookSynced` or
// `BookSyncFailed` with the error's whole text.
rt::awaitable<void> ortak_defter_sync_task(config::Config settings, config::DataDir home, kurum::Oturum session,
                                           rt::mpsc::UnboundedSender<KurumEvent> events);

// How often the window asks which devices are online.
inline constexpr std::chrono::seconds online_round_interval{20};

// Whether a round is due at `now`, and with which IDs: none when the trimmed
// `server` is blank or less than 20 s passed since `last_check` (one ahead
// of `now` counts as not yet due); otherwise the targets of the saved
// devices, then of the shared book's merged records, that normalise to
// device IDs, normalised, sorted, each once, which may be none (then nothing
// is asked, yet the round counts as held).
std::optional<std::vector<std::string>> online_round(const config::Config& settings, const kurum::OrtakDefter& book,
                                                     Clock::time_point last_check, Clock::time_point now);

// Asks about `ids` and sends `OnlineDevices` with the answer, then asks the
// window for a frame; a failed query is logged and sends nothing, so the
// window keeps its last answer.
rt::awaitable<void> kurum_online_task(config::Config settings, std::vector<std::string> ids,
                                      rt::mpsc::UnboundedSender<KurumEvent> events);

// Holds the round when it is due (`last_check` = now) and starts its task on
// `runtime` when there are IDs to ask about.
void start_online_round(rt::Runtime& runtime, const config::Config& settings, const kurum::OrtakDefter& book,
                        Clock::time_point& last_check, const rt::mpsc::UnboundedSender<KurumEvent>& events,
                        Clock::time_point now);

}  // namespace norvale::main_ui
