// The bounds that keep one client, or one address, from taking the server
// over: how many hosts an address may register, how often it may ask for
// introductions and how many it may hold, how much a relayed session may
// carry and for how long, and how often the relay and the look-ups answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "base/tally.hpp"

namespace norvale::server {

using Clock = std::chrono::steady_clock;

struct Limits {
    // A host that sends no KeepAlive for `missed_keepalives` intervals is
    // dropped.
    std::chrono::seconds keepalive_interval{20};
    unsigned missed_keepalives = 3;
    std::size_t registrations_per_address = 256;
    unsigned introductions_per_second = 10;
    std::uint64_t relay_bytes_per_session = std::uint64_t{8} << 30;
    std::chrono::seconds relay_session_lifetime{std::chrono::hours(12)};
    // A relayed session with no datagram for this long is ended.
    std::chrono::seconds relay_idle{60};
    // Probes the relay answers per second and source address. A client
    // whose probe goes unanswered sends the next one 200 ms later.
    unsigned relay_replies_per_second = 200;
    // Introductions open at once to one device ID, and from one viewer
    // address.
    std::size_t introductions_per_target = 8;
    std::size_t introductions_per_address = 32;
    // Device IDs that OnlineQuery looks up per second and source address.
    unsigned online_ids_per_second = 1000;
    // How long a client may take to send its first message.
    std::chrono::seconds first_message{10};
    // New device IDs one source address may bind in an hour: an office
    // behind one NAT registers its machines in a morning, while nobody
    // squats IDs by the thousand.
    unsigned new_bindings_per_address_per_hour = 64;
    // A binding whose key has not registered for this many days is dropped
    // and its ID set free.
    unsigned binding_expiry_days = 365;
    // Client connections the server holds, in all and from one address (any
    // port); a client beyond either finds its Initial dropped. One address
    // may hold its registrations and a few connections more.
    std::size_t max_connections = 20000;
    std::size_t connections_per_address = 320;

    Clock::duration registration_lifetime() const { return keepalive_interval * missed_keepalives; }
};

// Admits at most `per_window` events per source address in every whole
// window (a second unless told) counted from the first of them.
class RateLimiter {
public:
    explicit RateLimiter(unsigned per_window, Clock::duration window = std::chrono::seconds(1))
        : per_window_(per_window), window_(window) {}

    // Whether `events` more events from `source` fit; admitted ones count,
    // and those that do not fit count for nothing.
    bool admit(const boost::asio::ip::address& source, Clock::time_point now, unsigned events = 1);

private:
    struct Window {
        Clock::time_point start;
        unsigned events = 0;
    };
    unsigned per_window_;
    Clock::duration window_;
    std::unordered_map<boost::asio::ip::address, Window> windows_;
    Clock::time_point last_sweep_{};
};

// How many things each holder (a source address, a device ID) holds, within
// a cap per holder.
template <class Holder>
class CappedCounter {
public:
    explicit CappedCounter(std::size_t cap) : cap_(cap) {}

    // Counts one more for `holder` unless it already holds the cap.
    bool try_add(const Holder& holder) {
        if (counts_.of(holder) >= cap_) return false;
        counts_.add(holder);
        return true;
    }
    void remove(const Holder& holder) { counts_.remove(holder); }

private:
    std::size_t cap_;
    Tally<Holder> counts_;
};

using AddressCounter = CappedCounter<boost::asio::ip::address>;

// The longest frame the server reads from a client. The longest messages
// clients send fit with room: an OnlineQuery of 1000 IDs (about 10 KiB), a
// Register with its names, Candidates with 16 addresses (about 340 bytes)
// and the institution requests. A longer frame ends the connection.
inline constexpr std::uint32_t max_client_message_length = 64 * 1024;

// Messages a client's mailbox holds beyond what its connection is writing;
// a client that falls that far behind is closed.
inline constexpr std::size_t mailbox_capacity = 128;

}  // namespace norvale::server
