// The hosts registered under their device IDs. An ID belongs to the first
// key that registers it; a later registration of the same ID must bring the
// same key, so nobody can take another device's ID over.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"
#include "proto/rendezvous.hpp"
#include "rt/mpsc.hpp"
#include "server/limits.hpp"

namespace norvale::server {

// Where messages for one connected client go; its connection writes them.
using Mailbox = rt::mpsc::UnboundedSender<proto::ServerMsg>;

// SHA-256 of a device's secret: what the server keeps of it. A device's
// secret is random and long, so a plain digest cannot be turned back by
// guessing.
using KeyDigest = std::array<std::uint8_t, 32>;
KeyDigest key_digest(std::string_view secret);

// The refusals of a registration. The first two carry the fragments on
// which a host waits a minute before it tries again.
inline constexpr std::string_view id_taken_text = "bu cihaz kimliği başka bir cihaza kayıtlı";
inline constexpr std::string_view server_key_text = "sunucu anahtarı geçersiz";
inline constexpr std::string_view bad_id_text = "geçersiz cihaz kimliği";
inline constexpr std::string_view address_full_text = "bu adresten kayıtlı cihaz sayısı sınırda";

// Device IDs and the digests of the keys they belong to.
using Bindings = std::map<std::string, KeyDigest, std::less<>>;

// A device ID the server accepts: 1 to 16 decimal digits.
bool valid_device_id(std::string_view id);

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
    // new registration's generation, or the refusal text: id_taken_text,
    // bad_id_text or address_full_text.
    Result<std::uint64_t> admit(std::string_view device_id, std::string_view secret,
                                const boost::asio::ip::address& source, Mailbox mailbox, Clock::time_point now);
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

    // The device IDs and the keys they are bound to, to be kept across
    // restarts; the version grows with every new binding.
    const Bindings& bindings() const { return bindings_; }
    std::uint64_t bindings_version() const { return bindings_version_; }
    void restore(Bindings bindings) { bindings_ = std::move(bindings); }

private:
    void drop(std::unordered_map<std::string, Registration>::iterator entry);

    Limits limits_;
    AddressCounter per_address_;
    Bindings bindings_;
    std::uint64_t bindings_version_ = 0;
    std::unordered_map<std::string, Registration> online_;
    std::uint64_t next_generation_ = 1;
};

}  // namespace norvale::server
