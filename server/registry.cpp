#include "server/registry.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "base/sodium.hpp"

namespace norvale::server {

KeyDigest key_digest(std::string_view secret) {
    ensure_sodium();
    KeyDigest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    return digest;
}

bool valid_device_id(std::string_view id) {
    return !id.empty() && id.size() <= 16 && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::uint64_t> Registry::admit(std::string_view device_id, std::string_view secret,
                                      const boost::asio::ip::address& source, Mailbox mailbox,
                                      Clock::time_point now) {
    if (!valid_device_id(device_id) || secret.empty()) return fail(std::string(bad_id_text));
    const KeyDigest digest = key_digest(secret);
    const auto bound = bindings_.find(device_id);
    if (bound != bindings_.end() && sodium_memcmp(bound->second.data(), digest.data(), digest.size()) != 0) {
        return fail(std::string(id_taken_text));
    }
    // The device's earlier connection, if any, gives up its place first: a
    // host that reconnects from a full address must not lock itself out.
    if (auto earlier = online_.find(std::string(device_id)); earlier != online_.end()) drop(earlier);
    if (!per_address_.try_add(source)) return fail(std::string(address_full_text));
    if (bound == bindings_.end()) {
        bindings_.emplace(std::string(device_id), digest);
        ++bindings_version_;
    }
    const std::uint64_t generation = next_generation_++;
    online_.insert_or_assign(std::string(device_id), Registration{generation, source, now, std::move(mailbox)});
    return generation;
}

void Registry::keep_alive(std::string_view device_id, std::uint64_t generation, Clock::time_point now) {
    const auto entry = online_.find(std::string(device_id));
    if (entry != online_.end() && entry->second.generation == generation) entry->second.last_seen = now;
}

void Registry::remove(std::string_view device_id, std::uint64_t generation) {
    const auto entry = online_.find(std::string(device_id));
    if (entry != online_.end() && entry->second.generation == generation) drop(entry);
}

std::vector<std::string> Registry::expire(Clock::time_point now) {
    std::vector<std::string> expired;
    for (auto entry = online_.begin(); entry != online_.end();) {
        const auto current = entry++;
        if (now - current->second.last_seen > limits_.registration_lifetime()) {
            expired.push_back(current->first);
            drop(current);
        }
    }
    return expired;
}

const Registration* Registry::find(std::string_view device_id) const {
    const auto entry = online_.find(std::string(device_id));
    return entry == online_.end() ? nullptr : &entry->second;
}

void Registry::drop(std::unordered_map<std::string, Registration>::iterator entry) {
    per_address_.remove(entry->second.source);
    online_.erase(entry);
}

}  // namespace norvale::server
