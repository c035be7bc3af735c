// Which key owns each device ID: the decisions on a registering device's
// claim to its ID, and the bindings themselves, kept compact so that a
// server holds millions of them. No I/O: server/binding_store.hpp makes the
// bindings durable and feeds them back in after a restart.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "base/error.hpp"
#include "proto/wire_texts.hpp"
#include "server/device.hpp"
#include "server/limits.hpp"

namespace norvale::server {

// Refusals of a claim to an ID, besides bad_id_text. The first two are the
// registering host's to recognise, so they are the wire's texts.
using proto::empty_secret_text;
using proto::id_taken_text;
inline constexpr std::string_view binding_busy_text = "bu cihaz kimliğinin kaydı sürüyor; biraz sonra yeniden deneyin";
inline constexpr std::string_view not_saving_text =
    "sunucu cihaz kayıtlarını şu an saklayamıyor; yeni cihaz kimliği kaydedilemiyor";
inline constexpr std::string_view new_bindings_full_text =
    "bu adresten bir saat içinde kaydedilebilecek yeni cihaz kimliği sayısı doldu";

// Days since 1970-01-01 (UTC), the unit in which bindings age; it lasts
// until the year 2149.
using Day = std::uint16_t;
Day day_of(std::chrono::system_clock::time_point time);

// One binding as it is stored.
struct Binding {
    DeviceNumber id = 0;
    KeyDigest digest{};
    Day last_used = 0;  // the last day its key registered
    bool operator==(const Binding&) const = default;
};

class BindingBook {
public:
    explicit BindingBook(const Limits& limits);

    // A record read back from storage, in the order it was written: a later
    // record of an ID replaces an earlier one, except that a record of the
    // same key never moves its last use back.
    void restore(const Binding& record);

    // Decides a registration's claim to `device_id` with the key `secret`.
    // Nothing to do when the ID is bound to this key (the use is noted); a
    // new binding to store first otherwise, held for this key until
    // `settle`. Refusals: bad_id_text, empty_secret_text, id_taken_text,
    // binding_busy_text (the ID is being stored), not_saving_text (a save
    // failed since the last one that succeeded) and new_bindings_full_text
    // (the source address bound its hourly number of new IDs).
    Result<std::optional<Binding>> claim(std::string_view device_id, std::string_view secret,
                                         const boost::asio::ip::address& source, Clock::time_point now, Day today);
    // How storing a claimed binding went: kept when it was stored; dropped
    // otherwise, and then new bindings are refused until a save succeeds.
    void settle(const Binding& binding, bool stored);
    // How some other save went.
    void saved(bool succeeded) { saving_failed_ = !succeeded; }
    bool saving_failed() const { return saving_failed_; }

    // A registration under the ID is online, or has ended `today`. A binding
    // with a registration online is used every day and never expires.
    void hold(DeviceNumber id);
    void release(DeviceNumber id, Day today);

    // The bindings whose last use moved forward since the last call, to be
    // stored.
    std::vector<Binding> take_used();
    // Drops the bindings unused for more than the expiry days and gives
    // how many; held ones count as used today.
    std::size_t expire(Day today);

    // Every binding, in ID order.
    std::vector<Binding> all() const;
    std::optional<Binding> find(DeviceNumber id) const;
    std::size_t size() const { return bound_.size(); }

private:
    struct Entry {
        KeyDigest digest;
        Day last_used;
        std::uint16_t holders;  // registrations online under the ID
    };
    void use(DeviceNumber id, Entry& entry, Day today);

    unsigned expiry_days_;
    RateLimiter new_per_address_;
    boost::unordered_flat_map<DeviceNumber, Entry> bound_;
    // New bindings being stored, with the key each is for.
    boost::unordered_flat_map<DeviceNumber, KeyDigest> claimed_;
    std::vector<DeviceNumber> used_;
    bool saving_failed_ = false;
};

}  // namespace norvale::server
