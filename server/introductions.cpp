#include "server/introductions.hpp"

#include <sodium.h>

#include <utility>

#include "base/sodium.hpp"

namespace norvale::server {

std::uint64_t Introductions::open(Introduction introduction) {
    ensure_sodium();
    std::uint64_t session = 0;
    while (session == 0 || open_.contains(session)) randombytes_buf(&session, sizeof session);
    open_.emplace(session, std::move(introduction));
    return session;
}

Introduction* Introductions::find(std::uint64_t session) {
    const auto found = open_.find(session);
    return found == open_.end() ? nullptr : &found->second;
}

void Introductions::close(std::uint64_t session) { open_.erase(session); }

void Introductions::expire(Clock::time_point now) {
    std::erase_if(open_, [&](const auto& item) { return now - item.second.started > lifetime_; });
}

}  // namespace norvale::server
