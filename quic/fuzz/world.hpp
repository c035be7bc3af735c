// What the fuzz target of the endpoint's datagram entry plays against: a
// server endpoint, and a client endpoint with a connection in progress, on
// loopback sockets that nothing reads. Each takes datagrams on its strand as
// if its socket had delivered them. libsodium's randomness repeats from run
// to run, so the client's connection IDs and first keys, and the server's
// Retry secret and connection IDs, are the same in every process: a seed
// recorded by one routes, and its Initial packets decrypt, in another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

namespace norvale::quic::detail {
class EndpointCore;
class ConnectionCore;
}  // namespace norvale::quic::detail

namespace norvale::quic::fuzz {

using Bytes = std::vector<std::uint8_t>;

enum class Target : std::uint8_t { server = 0, client = 1 };

// The addresses the datagrams come from. The client connects to the first;
// the second and third share one IP address.
inline constexpr std::size_t source_count = 4;
boost::asio::ip::udp::endpoint source(std::size_t index);

// One datagram of an input.
struct Record {
    Target target = Target::server;
    std::uint8_t source = 0;  // below source_count
    // Overwrites the destination ID with the `route`-th (modulo their
    // number) of the IDs the target routes at that moment.
    std::optional<std::uint8_t> route;
    Bytes datagram;
};

// An input is a sequence of records, each a control byte, a two-byte
// big-endian length and that many bytes (fewer where the input ends). The
// control byte: bit 0 the target, bits 1-2 the source, bit 3 whether to
// route, bits 4-7 which ID.
std::vector<Record> parse(std::span<const std::uint8_t> input);
Bytes encode(std::span<const Record> records);

// Makes libsodium's randomness a fixed sequence that every World starts
// over. Before anything else uses libsodium.
void use_repeatable_randomness();

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void deliver(const Record& record);
    // Runs what has come due: flushes, timers.
    void poll();
    bool client_connected() const;
    // Aborts when the server holds more connections than its limits allow.
    void check_limits() const;

private:
    std::shared_ptr<detail::EndpointCore> server_;
    std::shared_ptr<detail::EndpointCore> client_;
    std::shared_ptr<detail::ConnectionCore> connection_;
};

}  // namespace norvale::quic::fuzz
