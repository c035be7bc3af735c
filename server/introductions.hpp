// The introductions in progress: a viewer that asked for a host by ID and
// the host registration it was introduced to, under a session number of the
// server's choice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"
#include "server/limits.hpp"
#include "server/registry.hpp"

namespace norvale::server {

// The refusals of an introduction over its caps.
inline constexpr std::string_view target_busy_text =
    "bu cihaza şu anda çok fazla bağlantı isteği var; biraz sonra yeniden deneyin";
inline constexpr std::string_view address_busy_text = "bu adresten açık bağlantı isteği sayısı sınırda";

// The candidate lists either side may send in one introduction. A client
// sends one; the few more leave room for a retry, while a side that keeps
// sending cannot flood the other's mailbox and have it closed.
inline constexpr std::uint8_t candidate_lists_per_side = 4;

struct Introduction {
    std::string host_id;
    std::uint64_t host_generation = 0;
    // The address of the host's registration and of the viewer's connection.
    boost::asio::ip::address host_address;
    boost::asio::ip::address viewer_address;
    Mailbox viewer;
    Clock::time_point started;
    // Candidate lists passed on so far, by side (host, viewer).
    std::array<std::uint8_t, 2> candidate_lists{};

    // Whether one more candidate list of `side` is passed on; it counts.
    bool take_candidate_list(std::size_t side) {
        if (candidate_lists[side] >= candidate_lists_per_side) return false;
        ++candidate_lists[side];
        return true;
    }
};

class Introductions {
public:
    // Lets an introduction live for `lifetime` unless it ends earlier, with
    // at most `per_target` open to one device ID and `per_address` from one
    // viewer address.
    Introductions(Clock::duration lifetime, std::size_t per_target, std::size_t per_address)
        : lifetime_(lifetime), per_target_(per_target), per_address_(per_address) {}

    // Opens an introduction under a new random session number (never 0,
    // never one in use) and gives that number, or the refusal text:
    // target_busy_text or address_busy_text.
    Result<std::uint64_t> open(Introduction introduction);
    Introduction* find(std::uint64_t session);
    void close(std::uint64_t session);
    // Closes the introductions older than their lifetime.
    void expire(Clock::time_point now);
    std::size_t size() const { return open_.size(); }

private:
    using Open = std::unordered_map<std::uint64_t, Introduction>;
    Open::iterator close(Open::iterator introduction);

    Clock::duration lifetime_;
    CappedCounter<std::string> per_target_;
    AddressCounter per_address_;
    Open open_;
};

}  // namespace norvale::server
