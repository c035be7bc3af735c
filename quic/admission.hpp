// How a server endpoint defends itself against floods: the verdict on each
// Initial packet that would open a connection, the Retry tokens through which
// a client proves it receives at its address, and how often a closing
// connection repeats its CONNECTION_CLOSE. The rules take what they judge
// (and the time) as plain values; the endpoint applies them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <ngtcp2/ngtcp2.h>

#include "base/tally.hpp"
#include "quic/settings.hpp"

namespace norvale::quic::detail {

enum class TokenCheck {
    none,     // no token, or one that is not a Retry token of ours
    valid,    // a Retry token of this endpoint, for this client, in time
    invalid,  // a Retry token that is forged, altered, for another client or expired
};

// What the endpoint holds when an Initial for a new connection arrives.
struct InitialFacts {
    std::size_t handshaking = 0;
    std::size_t handshaking_from_address = 0;
    std::size_t queued = 0;
    TokenCheck token = TokenCheck::none;
    std::size_t connections = 0;
    std::size_t connections_from_address = 0;
};

enum class Verdict {
    admit,   // create the connection
    retry,   // answer with a stateless Retry
    refuse,  // answer with a stateless CONNECTION_CLOSE (INVALID_TOKEN)
    drop,    // ignore the packet
};

// How many of something each source address has.
using AddressCounts = Tally<boost::asio::ip::address>;

// Any cap reached drops; otherwise an invalid token is refused, and a client
// without a token is retried once `retry_threshold` connections are in
// handshake.
Verdict judge_initial(const AdmissionLimits& limits, const InitialFacts& facts);

// Whether the `received`-th packet (counted from 1) that reaches a closing
// connection is answered with its CONNECTION_CLOSE again: the 1st, 2nd, 4th,
// 8th and so on, so a peer that keeps sending gets ever fewer answers.
bool close_resend_due(std::uint64_t received);

// Issues and checks the tokens of Retry packets under a secret drawn at
// random when the object is made (one per endpoint) and wiped when it goes.
// A token binds the client's address and port, the Retry's source ID and the
// client's first destination ID, and carries its issue time.
class RetryTokens {
public:
    explicit RetryTokens(std::chrono::nanoseconds lifetime);
    ~RetryTokens();
    RetryTokens(const RetryTokens&) = delete;
    RetryTokens& operator=(const RetryTokens&) = delete;

    // The token for a Retry from `retry_scid` answering the client's Initial
    // to `original_dcid`; empty if it cannot be made.
    std::vector<std::uint8_t> issue(std::uint32_t version, const boost::asio::ip::udp::endpoint& client,
                                    const ngtcp2_cid& retry_scid, const ngtcp2_cid& original_dcid,
                                    ngtcp2_tstamp now) const;

    struct Checked {
        TokenCheck check = TokenCheck::none;
        // The client's first destination ID, when the token is valid.
        ngtcp2_cid original_dcid{};
    };
    // Checks the token of an Initial from `client` sent to `dcid`.
    Checked check(std::span<const std::uint8_t> token, std::uint32_t version,
                  const boost::asio::ip::udp::endpoint& client, const ngtcp2_cid& dcid, ngtcp2_tstamp now) const;

private:
    std::array<std::uint8_t, 32> secret_{};
    ngtcp2_duration lifetime_;
};

}  // namespace norvale::quic::detail
