#include "core/net/auth.hpp"

#include <sodium.h>

#include <algorithm>

#include "base/sodium.hpp"

namespace norvale::net {

AuthTag auth_confirm_tag(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                         std::span<const std::uint8_t> exporter) {
    ensure_sodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, label.data(), label.size());
    crypto_auth_hmacsha256_update(&state, exporter.data(), exporter.size());
    AuthTag tag{};
    crypto_auth_hmacsha256_final(&state, tag.data());
    sodium_memzero(&state, sizeof state);
    return tag;
}

bool verify_auth_confirm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                         std::span<const std::uint8_t> exporter, std::span<const std::uint8_t> tag) {
    if (tag.size() != AuthTag{}.size()) return false;
    const AuthTag expected = auth_confirm_tag(key, label, exporter);
    return sodium_memcmp(expected.data(), tag.data(), expected.size()) == 0;
}

bool prune_and_check_lockout(std::vector<AuthClock::time_point>& failures, AuthClock::time_point now) {
    std::erase_if(failures, [now](AuthClock::time_point at) {
        return at <= now && std::chrono::duration_cast<std::chrono::seconds>(now - at) >= lockout_window;
    });
    return failures.size() >= lockout_threshold;
}

AuthFailures::AuthFailures(Clock clock) : clock_(std::move(clock)) {}

bool AuthFailures::lockout_active() {
    const std::lock_guard lock(mutex_);
    return prune_and_check_lockout(failures_, clock_());
}

ConfirmOutcome AuthFailures::check_confirmation(std::span<const std::uint8_t> key, std::span<const std::uint8_t> label,
                                                std::span<const std::uint8_t> exporter,
                                                std::span<const std::uint8_t> tag) {
    const std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (prune_and_check_lockout(failures_, now)) return ConfirmOutcome::locked;
    if (verify_auth_confirm(key, label, exporter, tag)) return ConfirmOutcome::accepted;
    failures_.push_back(now);
    return ConfirmOutcome::wrong;
}

}  // namespace norvale::net
