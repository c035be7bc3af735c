#include "server/introductions.hpp"

#include <sodium.h>

#include <utility>

#include "base/sodium.hpp"

namespace norvale::server {

Result<std::uint64_t> Introductions::open(Introduction introduction) {
    if (!per_target_.try_add(introduction.host_id)) return fail(std::string(target_busy_text));
    if (!per_address_.try_add(introduction.viewer_address)) {
        per_target_.remove(introduction.host_id);
        return fail(std::string(address_busy_text));
    }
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

void Introductions::close(std::uint64_t session) {
    if (const auto found = open_.find(session); found != open_.end()) close(found);
}

Introductions::Open::iterator Introductions::close(Open::iterator introduction) {
    per_target_.remove(introduction->second.host_id);
    per_address_.remove(introduction->second.viewer_address);
    return open_.erase(introduction);
}

void Introductions::expire(Clock::time_point now) {
    for (auto introduction = open_.begin(); introduction != open_.end();) {
        introduction = now - introduction->second.started > lifetime_ ? close(introduction) : std::next(introduction);
    }
}

}  // namespace norvale::server
