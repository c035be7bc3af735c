// The service loop's rules for one settings pass: whether the host registers
// with the server, what becomes of the direct listener, the order of bind
// attempts while the port is busy, and the texts that tell the user about it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace norvale::host {

// Why the pass does not register with the server (translated), or none when
// it does: incoming connections off, or no server configured.
std::optional<std::string_view> registration_blocker(bool accept_incoming, std::string_view server);

// What a pass does with the direct listener: close the current one first,
// then bind one for a configured port. Neither means the current state stays
// (kept listener, or still none).
struct ListenerPlan {
    bool close_current = false;
    std::optional<std::uint16_t> bind_port;
    bool operator==(const ListenerPlan&) const = default;
};

// `current_port` is the configured port of the listener kept from the
// previous pass; a listener is wanted when incoming connections and direct
// listening are both on.
ListenerPlan plan_listener(std::optional<std::uint16_t> current_port, bool accept_incoming, bool direct_listen,
                           std::uint16_t direct_port);

// The ports tried after the configured one stayed busy: the next four, none
// above 65535 (65535 itself once more when nothing lies above it). None for
// port 0, where the system picks the port and another number is no fall-back.
std::vector<std::uint16_t> fallback_ports(std::uint16_t port);

// True when the error or one of its causes is the operating system's
// "address in use".
bool is_address_in_use(const Error& error);

// The direct listener's waits; tests shorten them.
struct ListenerTimings {
    // A busy configured port is tried again after this pause ...
    std::chrono::milliseconds busy_pause{200};
    // ... for this long after the first attempt.
    std::chrono::milliseconds busy_window{3000};
    // The longest a closed listener waits for its connections to go.
    std::chrono::milliseconds close_wait{2000};
};

// The bind attempts of one listener. A busy configured port is tried again
// every busy pause for the busy window, then each fall-back port once; any
// other error on the configured port ends the attempts at once.
class BindSchedule {
public:
    using Clock = std::chrono::steady_clock;

    BindSchedule(std::uint16_t port, Clock::time_point start, ListenerTimings timings = {});

    struct Attempt {
        std::uint16_t port = 0;
        Clock::duration pause{};  // to wait before it
        bool operator==(const Attempt&) const = default;
    };

    // The first attempt: the configured port at once.
    Attempt first() const;
    // The attempt after one that failed with `error` at `now`, or none when
    // the listener cannot be opened.
    std::optional<Attempt> after_failure(Error error, Clock::time_point now);
    // After `after_failure` gave none: the error to report, the last one of
    // the configured port (the fall-backs' errors say nothing new).
    const Error& failure() const { return *failure_; }

private:
    std::uint16_t port_;
    Clock::duration busy_pause_;
    Clock::time_point deadline_;
    std::vector<std::uint16_t> fallbacks_;
    std::size_t next_fallback_ = 0;
    bool on_fallbacks_ = false;
    std::optional<Error> failure_;
};

// The user's notice when the listener runs on another port than configured
// (translated); none when it runs where asked or the system picked the port.
std::optional<std::string_view> bound_port_notice(std::uint16_t configured, std::uint16_t bound);

// The user's notice when no direct listener could be opened (translated).
std::string_view bind_failure_notice();

}  // namespace norvale::host
