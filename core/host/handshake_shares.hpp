// The places for handshakes of viewers that have proved nothing yet: a limit
// for the whole host and a small share for each source, so that one machine,
// or one announced viewer, cannot hold every place and keep the others out.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"
#include "base/tally.hpp"
#include "core/dil/cevrilecek.hpp"
#include "quic/connection.hpp"

namespace norvale::host {

// The refusal of a viewer, or of an announced viewer's preparation, that
// finds no place left.
inline constexpr std::string_view busy_text =
    dil::cevrilecek("Bu cihaza şu anda çok fazla bağlantı deneniyor; biraz sonra tekrar deneyin");

// A viewer the server announced, by the session number of its introduction.
struct AnnouncedViewer {
    std::uint64_t session = 0;
    auto operator<=>(const AnnouncedViewer&) const = default;
};

// Whom a handshake is charged to: the address the viewer comes from, or, on
// an endpoint prepared for an announced viewer, that viewer. Its attempts
// may all come through the server's relay, whose address every relayed
// viewer shares, so that address says nothing about who is behind it.
using HandshakeSource = std::variant<boost::asio::ip::address, AnnouncedViewer>;

struct HandshakeLimits {
    // Handshakes under way on the whole host.
    std::size_t total = 64;
    // Of those, from one address: a few viewers behind one NAT at once.
    std::size_t per_address = 4;
    // Of those, on the endpoint of one announced viewer: the attempt it
    // kept, and one more while the first ends.
    std::size_t per_announced_viewer = 2;
};

// Whether a handshake of `source` may start while `running` are under way in
// all and `held` of them are the source's own.
bool may_begin_handshake(const HandshakeLimits& limits, const HandshakeSource& source, std::size_t running,
                         std::size_t held);

class HandshakeShares;

// Held while one unauthenticated handshake runs; gives its place back when
// dropped.
class HandshakeSlot {
public:
    HandshakeSlot(HandshakeSlot&& other) noexcept
        : shares_(std::exchange(other.shares_, nullptr)), source_(std::move(other.source_)) {}
    HandshakeSlot& operator=(HandshakeSlot&&) = delete;
    ~HandshakeSlot();

private:
    friend class HandshakeShares;
    HandshakeSlot(HandshakeShares* shares, HandshakeSource source) : shares_(shares), source_(std::move(source)) {}
    HandshakeShares* shares_;
    HandshakeSource source_;
};

// The places in use, by source. Every operation takes the lock briefly; the
// shares must outlive their slots.
class HandshakeShares {
public:
    explicit HandshakeShares(HandshakeLimits limits) : limits_(limits) {}

    // A place for one more handshake of `source`, or nothing when the host's
    // limit or the source's share is reached.
    std::optional<HandshakeSlot> try_begin(const HandshakeSource& source);

private:
    friend class HandshakeSlot;
    void release(const HandshakeSource& source);

    const HandshakeLimits limits_;
    std::mutex lock_;
    std::size_t running_ = 0;
    Tally<HandshakeSource> held_;
};

// What the reach of an announced viewer and the handshake both read from a
// connection to tell it apart from every other: the connection offers no
// identity of its own, and its remote address is the relay's for every
// relayed viewer. Keying material of a label of its own, so it reveals
// nothing of the session's authentication.
using ConnectionToken = std::array<std::uint8_t, 16>;
quic::Task<Result<ConnectionToken>> connection_token(quic::Connection connection);

class AnnouncedConnections;

// A connection marked as arrived for an announced viewer, until dropped.
class AnnouncedMark {
public:
    AnnouncedMark(AnnouncedMark&& other) noexcept
        : connections_(std::exchange(other.connections_, nullptr)), token_(other.token_) {}
    AnnouncedMark& operator=(AnnouncedMark&&) = delete;
    ~AnnouncedMark();

private:
    friend class AnnouncedConnections;
    AnnouncedMark(AnnouncedConnections* connections, ConnectionToken token)
        : connections_(connections), token_(token) {}
    AnnouncedConnections* connections_;
    ConnectionToken token_;
};

// The connections that arrived on endpoints prepared for announced viewers,
// each with its viewer. Every operation takes the lock briefly; the registry
// must outlive its marks.
class AnnouncedConnections {
public:
    AnnouncedMark mark(ConnectionToken token, AnnouncedViewer viewer);
    std::optional<AnnouncedViewer> find(const ConnectionToken& token) const;

private:
    friend class AnnouncedMark;
    void release(const ConnectionToken& token);

    mutable std::mutex lock_;
    std::map<ConnectionToken, AnnouncedViewer> viewers_;
};

}  // namespace norvale::host
