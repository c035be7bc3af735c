// The introductions in progress: a viewer that asked for a host by ID and
// the host registration it was introduced to, under a session number of the
// server's choice.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "server/limits.hpp"
#include "server/registry.hpp"

namespace norvale::server {

struct Introduction {
    std::string host_id;
    std::uint64_t host_generation = 0;
    // The address of the host's registration and of the viewer's connection.
    boost::asio::ip::address host_address;
    boost::asio::ip::address viewer_address;
    Mailbox viewer;
    Clock::time_point started;
};

class Introductions {
public:
    // Lets an introduction live for `lifetime` unless it ends earlier.
    explicit Introductions(Clock::duration lifetime) : lifetime_(lifetime) {}

    // Opens an introduction under a new random session number (never 0,
    // never one in use) and gives that number.
    std::uint64_t open(Introduction introduction);
    Introduction* find(std::uint64_t session);
    void close(std::uint64_t session);
    // Closes the introductions older than their lifetime.
    void expire(Clock::time_point now);
    std::size_t size() const { return open_.size(); }

private:
    Clock::duration lifetime_;
    std::unordered_map<std::uint64_t, Introduction> open_;
};

}  // namespace norvale::server
