// The hosts registered under their device IDs: who is online now, through
// which mailbox, and since when they last kept alive. Which key owns an ID
// is the bindings' matter (server/bindings.hpp); a host reaches the registry
// only once its ID is bound to its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"
#include "proto/wire_texts.hpp"
#include "server/device.hpp"
#include "server/limits.hpp"
#include "server/mailbox.hpp"

namespace norvale::server {

// Refusals of a registration. On the first, as on id_taken_text, a host
// waits a minute before it tries again.
using proto::server_key_text;
inline constexpr std::string_view address_full_text = "bu adresten kayıtlı cihaz sayısı sınırda";

struct Registration {
    std::uint64_t generation = 0;  // tells this registration from an earlier one of the ID
    boost::asio::ip::address source;
    Clock::time_point last_seen;
    Mailbox mailbox;
};

class Registry {
public:
    explicit Registry(const Limits& limits) : limits_(limits), per_address_(limits.registrations_per_address) {}

    // Registers `device_id` for the client at `source`, replacing (and so
    // disconnecting) an earlier registration of the same device. Gives the
    // new registration's generation, or the refusal text: bad_id_text or
    // address_full_text.
    Result<std::uint64_t> admit(std::string_view device_id, const boost::asio::ip::address& source, Mailbox mailbox,
                                Clock::time_point now);
    // A KeepAlive of the registration `generation` of `device_id`.
    void keep_alive(std::string_view device_id, std::uint64_t generation, Clock::time_point now);
    // Ends that registration when it is still the current one.
    void remove(std::string_view device_id, std::uint64_t generation);
    // Drops every registration whose last KeepAlive (or registration) is
    // older than the limits allow and gives their device IDs.
    std::vector<std::string> expire(Clock::time_point now);

    // The current registration of `device_id`, if it is online.
    const Registration* find(std::string_view device_id) const;
    std::size_t online() const { return online_.size(); }

private:
    using Online = std::unordered_map<DeviceNumber, Registration>;
    // The registration `generation` of `device_id` while it is the current one, else end.
    Online::iterator current(std::string_view device_id, std::uint64_t generation);
    void drop(Online::iterator entry);

    Limits limits_;
    AddressCounter per_address_;
    Online online_;
    std::uint64_t next_generation_ = 1;
};

}  // namespace norvale::server
