// The card of the unattended-access service: its state, and installing or
// removing it. The state is read off the frame, on the runtime's blocking
// pool at most once a second while the page shows, and the last answer is
// shown: a slow system bus must not stall the window. The helper waits for
// the user's answer to the elevation prompt, so it runs there too, its
// button disabled meanwhile, and its outcome comes back in a later frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/main_ui/state.hpp"
#include "base/error.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"

namespace norvale::main_ui {

enum class ServiceVerb : std::uint8_t { install, remove };
// The helper's argument: "kur" or "kaldir".
std::string_view helper_verb(ServiceVerb verb);

// What a helper run that ended tells the user (translated) and makes of
// `service_installed`: changed only on success.
struct ServiceOutcome {
    std::string notice;
    std::optional<bool> installed;
    bool operator==(const ServiceOutcome&) const = default;
};
ServiceOutcome service_outcome(ServiceVerb verb, const Result<void>& result);

struct HelperDone {
    ServiceVerb verb = ServiceVerb::install;
    Result<void> result;
};

inline constexpr std::chrono::seconds service_query_interval{1};

// The service's state as last read: a Turkish state text (translated when
// shown) and whether it is installed.
struct ServiceState {
    std::string text;
    bool installed = false;
};

// The service's state and helper runs as the window sees them; the frame's
// thread only. Each answer asks the main window for a frame.
class ServiceWatch {
public:
    // Elevates through the system's pkexec, or the one at `pkexec`.
    ServiceWatch();
    explicit ServiceWatch(std::filesystem::path pkexec);

    // Takes the answers that came and gives the helper runs that ended;
    // asks for the state again once `service_query_interval` has passed
    // since the last question and none is under way.
    std::vector<HelperDone> poll(const rt::Executor& executor, Clock::time_point now);
    // Runs the helper with `verb`, unless a run is under way.
    void run_helper(const rt::Executor& executor, ServiceVerb verb);

    // The last state read; none before the first answer.
    const std::optional<ServiceState>& status() const { return status_; }
    bool helper_running() const { return helper_running_; }

private:
    using Answer = std::variant<ServiceState, HelperDone>;
    ServiceWatch(std::filesystem::path pkexec,
                 std::pair<rt::mpsc::UnboundedSender<Answer>, rt::mpsc::Receiver<Answer>> channel);

    std::filesystem::path pkexec_;
    rt::mpsc::UnboundedSender<Answer> answers_tx_;
    rt::mpsc::Receiver<Answer> answers_;
    std::optional<ServiceState> status_;
    std::optional<Clock::time_point> asked_at_;
    bool asking_ = false;
    bool helper_running_ = false;
};

// The card's row: "Durum: {}" with the state, and "Kaldır" while the
// service is installed, else "Hizmeti kur"; the verb clicked, if any.
std::optional<ServiceVerb> service_card(kit::Ui& ui, const ServiceWatch& watch);

}  // namespace norvale::main_ui
