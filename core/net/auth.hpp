// Key confirmation bound to the TLS session, and the host's lockout after
// repeated wrong passwords.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace norvale::net {

using AuthTag = std::array<std::uint8_t, 32>;

// HMAC-SHA256 keyed with `key` over `label` followed by `exporter`.
AuthTag auth_confirm_tag(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                         std::span<const std::uint8_t> exporter);

// True only when `tag` has 32 bytes and equals auth_confirm_tag of the same
// inputs; the comparison does not depend on where the first difference is.
bool verify_auth_confirm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                         std::span<const std::uint8_t> exporter, std::span<const std::uint8_t> tag);

using AuthClock = std::chrono::steady_clock;

// Failures count for 300 s; 8 of them within that window lock the host.
inline constexpr std::chrono::seconds lockout_window{300};
inline constexpr std::size_t lockout_threshold = 8;

// Drops the failures whose age, in whole seconds, has reached the window
// (an instant later than `now` has no age and stays), then tells whether the
// ones left lock the host.
bool prune_and_check_lockout(std::vector<AuthClock::time_point>& failures, AuthClock::time_point now);

// What a key confirmation checked against the lockout comes to.
enum class ConfirmOutcome { accepted, wrong, locked };

// The host's failed key confirmations, shared by every incoming connection
// for the life of the host side. Never saved.
class AuthFailures {
public:
    using Clock = std::function<AuthClock::time_point()>;

    explicit AuthFailures(Clock clock = AuthClock::now);

    // Prunes the list and tells whether the host is locked.
    bool lockout_active();

    // Checks the lockout and the tag under one lock, so that confirmations
    // running in parallel cannot all pass a lockout that the first of them
    // completes: a locked host reports `locked` without looking at the tag; a
    // wrong tag is recorded before the lock is released.
    ConfirmOutcome check_confirmation(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                                      std::span<const std::uint8_t> exporter, std::span<const std::uint8_t> tag);

private:
    Clock clock_;
    std::mutex mutex_;
    std::vector<AuthClock::time_point> failures_;
};

}  // namespace norvale::net
