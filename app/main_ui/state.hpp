// The main window's state that its frame rules read and write: the page
// shown, the notices, the approval requests, the incoming sessions and the
// file copies, as plain records with the rules of their timers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/host_event.hpp"
#include "proto/perms.hpp"
#include "proto/session.hpp"

namespace norvale::main_ui {

using Clock = std::chrono::steady_clock;

// The main window's pages, by the words NORVALE_SECTION names them with.
enum class Section : std::uint8_t { cihazlar, favoriler, ortak, bu_cihaz, gecmis, ayarlar };
inline constexpr std::array<std::string_view, 6> section_words = {"cihazlar", "favoriler", "ortak",
                                                                  "bu-cihaz", "gecmis",    "ayarlar"};

// The page of `word` (exactly, no trimming and no case folding), if any.
std::optional<Section> section_named(std::string_view word);
// The start page: the page NORVALE_SECTION names, else the devices with
// saved devices and this device without.
Section start_section(std::optional<std::string_view> variable, bool has_saved_devices);

// A short notice near the bottom of the window.
struct Toast {
    Clock::time_point shown_at{};
    std::string text{};
};
inline constexpr std::chrono::seconds toast_life{5};
// Drops the notices 5 s old or older; one stamped later than `now` stays.
void expire_toasts(std::vector<Toast>& toasts, Clock::time_point now);
// The one notice shown: the newest, or none.
const Toast* shown_toast(const std::vector<Toast>& toasts);

// An incoming viewer waiting for the local user's answer.
struct PendingApproval {
    std::string viewer_name{};
    std::string fingerprint{};  // empty without a device proof
    std::string proof_name{};   // the name in the device proof
    Clock::time_point arrived{};
    proto::SessionPerms offered{};
    proto::SessionPerms chosen{};  // as the user edits it, `view` on
    std::uint64_t request_id = 0;
    bool known = false;
    proto::Platform os = proto::Platform::Other;
};

inline constexpr std::chrono::seconds approval_wait{60};
// The whole seconds of the 60 s countdown left at `now`, not below 0; 60
// for a clock that reads earlier than the arrival.
std::int64_t remaining_seconds(Clock::time_point arrived, Clock::time_point now);

// An incoming session now connected.
struct IncomingSession {
    std::string viewer_name{};
    std::string route{};
    std::string fingerprint{};
    std::string device_name{};
    std::string support{};
    proto::SessionPerms perms{};
    std::uint64_t session_id = 0;
    bool hello_flag = false;
    proto::Platform platform = proto::Platform::Other;
    Clock::time_point started_at{};
    bool audio_system = false;
    bool audio_mic = false;
};

// A file copy of an incoming session, shown by the pages.
struct TransferEntry {
    std::string name{};
    std::string current{};
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool outgoing = false;
    Clock::time_point updated_at{};
};
using Transfers = std::map<std::uint64_t, TransferEntry>;

inline constexpr std::chrono::seconds transfer_expiry{10};
// Drops the copies that have not reported for 10 s or more.
void expire_transfers(Transfers& transfers, Clock::time_point now);

// What the host side's events change in the window.
struct HostState {
    std::string host_status{};
    bool online = false;
    std::vector<PendingApproval> approvals{};  // in arrival order, the first one shown
    std::vector<IncomingSession> active_sessions{};
    Transfers transfers{};
    std::vector<Toast> toasts{};  // oldest first

    void notify(std::string text, Clock::time_point now) { toasts.push_back({now, std::move(text)}); }
};

// Removes every request `request_id` names, keeping the others' order.
void remove_approval(std::vector<PendingApproval>& approvals, std::uint64_t request_id);

}  // namespace norvale::main_ui
