#include "server/registry.hpp"

#include <utility>

namespace norvale::server {

Result<std::uint64_t> Registry::admit(std::string_view device_id, const boost::asio::ip::address& source,
                                      Mailbox mailbox, Clock::time_point now) {
    const auto id = canonical_device_id(device_id);
    if (!id) return fail(std::string(bad_id_text));
    // The device's earlier connection, if any, gives up its place first: a
    // host that reconnects from a full address must not lock itself out.
    if (auto earlier = online_.find(*id); earlier != online_.end()) drop(earlier);
    if (!per_address_.try_add(source)) return fail(std::string(address_full_text));
    const std::uint64_t generation = next_generation_++;
    online_.insert_or_assign(*id, Registration{generation, source, now, std::move(mailbox)});
    return generation;
}

Registry::Online::iterator Registry::current(std::string_view device_id, std::uint64_t generation) {
    const auto id = canonical_device_id(device_id);
    if (!id) return online_.end();
    const auto entry = online_.find(*id);
    return entry != online_.end() && entry->second.generation == generation ? entry : online_.end();
}

void Registry::keep_alive(std::string_view device_id, std::uint64_t generation, Clock::time_point now) {
    if (const auto entry = current(device_id, generation); entry != online_.end()) entry->second.last_seen = now;
}

void Registry::remove(std::string_view device_id, std::uint64_t generation) {
    if (const auto entry = current(device_id, generation); entry != online_.end()) drop(entry);
}

std::vector<std::string> Registry::expire(Clock::time_point now) {
    std::vector<std::string> expired;
    for (auto entry = online_.begin(); entry != online_.end();) {
        const auto current = entry++;
        if (now - current->second.last_seen > limits_.registration_lifetime()) {
            expired.push_back(device_id_text(current->first));
            drop(current);
        }
    }
    return expired;
}

const Registration* Registry::find(std::string_view device_id) const {
    const auto id = canonical_device_id(device_id);
    if (!id) return nullptr;
    const auto entry = online_.find(*id);
    return entry == online_.end() ? nullptr : &entry->second;
}

void Registry::drop(Online::iterator entry) {
    per_address_.remove(entry->second.source);
    online_.erase(entry);
}

}  // namespace norvale::server
