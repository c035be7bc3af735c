#include "server/bindings.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace norvale::server {
namespace {

bool same_key(const KeyDigest& a, const KeyDigest& b) { return sodium_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace

Day day_of(std::chrono::system_clock::time_point time) {
    const auto days = std::chrono::floor<std::chrono::days>(time).time_since_epoch().count();
    return static_cast<Day>(std::clamp<decltype(days)>(days, 0, std::numeric_limits<Day>::max()));
}

BindingBook::BindingBook(const Limits& limits)
    : expiry_days_(limits.binding_expiry_days),
      new_per_address_(limits.new_bindings_per_address_per_hour, std::chrono::hours(1)) {}

void BindingBook::restore(const Binding& record) {
    const auto [entry, added] = bound_.try_emplace(record.id, Entry{record.digest, record.last_used, 0});
    if (added) return;
    if (!same_key(entry->second.digest, record.digest)) {
        entry->second = Entry{record.digest, record.last_used, 0};
    } else {
        entry->second.last_used = std::max(entry->second.last_used, record.last_used);
    }
}

Result<std::optional<Binding>> BindingBook::claim(std::string_view device_id, std::string_view secret,
                                                  const boost::asio::ip::address& source, Clock::time_point now,
                                                  Day today) {
    const auto id = canonical_device_id(device_id);
    if (!id) return fail(std::string(bad_id_text));
    if (secret.empty()) return fail(std::string(empty_secret_text));
    const KeyDigest digest = key_digest(secret);
    if (const auto bound = bound_.find(*id); bound != bound_.end()) {
        if (!same_key(bound->second.digest, digest)) return fail(std::string(id_taken_text));
        use(*id, bound->second, today);
        return std::nullopt;
    }
    if (const auto claimed = claimed_.find(*id); claimed != claimed_.end()) {
        return fail(std::string(same_key(claimed->second, digest) ? binding_busy_text : id_taken_text));
    }
    if (saving_failed_) return fail(std::string(not_saving_text));
    if (!new_per_address_.admit(source, now)) return fail(std::string(new_bindings_full_text));
    claimed_.emplace(*id, digest);
    return Binding{*id, digest, today};
}

void BindingBook::settle(const Binding& binding, bool stored) {
    claimed_.erase(binding.id);
    saving_failed_ = !stored;
    if (stored) bound_.insert_or_assign(binding.id, Entry{binding.digest, binding.last_used, 0});
}

void BindingBook::hold(DeviceNumber id) {
    if (const auto bound = bound_.find(id); bound != bound_.end()) ++bound->second.holders;
}

void BindingBook::release(DeviceNumber id, Day today) {
    const auto bound = bound_.find(id);
    if (bound == bound_.end() || bound->second.holders == 0) return;
    --bound->second.holders;
    use(id, bound->second, today);
}

void BindingBook::use(DeviceNumber id, Entry& entry, Day today) {
    if (entry.last_used >= today) return;
    entry.last_used = today;
    used_.push_back(id);
}

std::vector<Binding> BindingBook::take_used() {
    std::vector<Binding> used;
    used.reserve(used_.size());
    for (const DeviceNumber id : std::exchange(used_, {})) {
        if (const auto found = find(id)) used.push_back(*found);
    }
    return used;
}

std::size_t BindingBook::expire(Day today) {
    return boost::unordered::erase_if(bound_, [&](auto& item) {
        auto& [id, entry] = item;
        if (entry.holders > 0) use(id, entry, today);
        return std::int64_t{today} - entry.last_used > std::int64_t{expiry_days_};
    });
}

std::vector<Binding> BindingBook::all() const {
    std::vector<Binding> all;
    all.reserve(bound_.size());
    for (const auto& [id, entry] : bound_) all.push_back({id, entry.digest, entry.last_used});
    std::ranges::sort(all, {}, &Binding::id);
    return all;
}

std::optional<Binding> BindingBook::find(DeviceNumber id) const {
    const auto bound = bound_.find(id);
    if (bound == bound_.end()) return std::nullopt;
    return Binding{id, bound->second.digest, bound->second.last_used};
}

}  // namespace norvale::server
