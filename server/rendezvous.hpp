// What the server answers to each client message: registrations, the
// introduction of a viewer to a host, the exchange of their candidates and
// the institution requests it does not serve. No I/O: a connection hands in
// what it read and gets back what to write, and messages for other clients
// go to their mailboxes. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/net/candidates.hpp"
#include "proto/rendezvous.hpp"
#include "server/introductions.hpp"
#include "server/limits.hpp"
#include "server/registry.hpp"
#include "server/relay.hpp"

namespace norvale::server {

// Refusals of a viewer's Connect; the host's ID follows the first after ": ".
inline constexpr std::string_view offline_text = "cihaz çevrimiçi değil ya da bilinmiyor";
inline constexpr std::string_view too_many_connects_text = "çok fazla bağlantı isteği; biraz sonra yeniden deneyin";
inline constexpr std::string_view host_failed_text = "karşı cihaz bağlantıyı hazırlayamadı";
// The answer to an OnlineQuery over online_ids_per_second.
inline constexpr std::string_view too_many_lookups_text = "çok fazla çevrimiçi sorgusu; biraz sonra yeniden deneyin";

// The most bytes of peer texts passed on: a viewer's name (a short display
// name; a longer one is cut at a character boundary, since it only labels the
// request and a long name should not cost the connection) and a host's
// reason for failing an introduction (one error text).
inline constexpr std::size_t max_viewer_name = 128;
inline constexpr std::size_t max_failure_text = 256;

struct RendezvousOptions {
    Limits limits;
    // The key clients must give when set.
    std::optional<std::string> server_key;
    // Pushed to every host once it is registered, when set.
    std::optional<proto::server_msg::SupportKey> support_key;
    // The relay port told to both sides of an introduction, and the QUIC
    // port beside it.
    std::uint16_t relay_port = 0;
    std::uint16_t quic_port = 0;
};

// This server's own sockets: its QUIC and relay ports on loopback and on
// every IPv4 address of the machine's interfaces, all of which they listen on.
net::ServerSockets own_sockets(const RendezvousOptions& options);

// A host's registration as its connection knows it.
struct HostIdentity {
    std::string device_id;
    std::uint64_t generation = 0;
};

class Rendezvous {
public:
    Rendezvous(RendezvousOptions options, RelayTable& relay);

    struct Registering {
        std::vector<proto::ServerMsg> replies;  // Registered (then SupportKey), or ServerError
        std::optional<HostIdentity> host;       // set when registered
    };
    // A host's Register; `mailbox` receives what is pushed to the host later.
    Registering register_host(const proto::client_msg::Register& request, const boost::asio::ip::address& source,
                              Mailbox mailbox, Clock::time_point now);
    // What a registered host sends afterwards: KeepAlive, Candidates,
    // IncomingFailed; everything else is ignored.
    void from_host(const HostIdentity& host, const proto::ClientMsg& message, Clock::time_point now);
    void host_gone(const HostIdentity& host);

    struct Connecting {
        proto::ServerMsg reply;                // ConnectAccepted or ConnectFailed
        std::optional<std::uint64_t> session;  // set when accepted
    };
    // A viewer's Connect; `mailbox` receives the host's candidates and a
    // later ConnectFailed.
    Connecting connect(const proto::client_msg::Connect& request, const boost::asio::ip::address& source,
                       Mailbox mailbox, Clock::time_point now);
    // What the viewer sends afterwards: Candidates; everything else is ignored.
    void from_viewer(std::uint64_t session, const proto::ClientMsg& message);
    void viewer_gone(std::uint64_t session);

    // The one answer to an institution request, or to any other first
    // message that is neither Register nor Connect, from `source`.
    proto::ServerMsg answer(const proto::ClientMsg& request, const boost::asio::ip::address& source,
                            Clock::time_point now);

    // Drops registrations without keep-alives and stale introductions and
    // relay sessions; gives the device IDs dropped.
    std::vector<std::string> expire(Clock::time_point now);

    std::size_t online() const;

    // Whether `given` is the server key clients must give, if there is one.
    bool key_accepted(const std::optional<std::string>& given) const;

private:
    std::optional<proto::SocketAddress> seen(std::uint64_t session, std::uint8_t side_index) const;
    // The candidates of the side at `sender` worth passing on.
    std::vector<proto::SocketAddress> passed_on(const proto::client_msg::Candidates& candidates,
                                                const boost::asio::ip::address& sender) const;
    proto::ServerMsg look_up(const proto::client_msg::OnlineQuery& query, const boost::asio::ip::address& source,
                             Clock::time_point now);

    RendezvousOptions options_;
    const net::ServerSockets own_;
    RelayTable& relay_;
    mutable std::mutex mutex_;
    Registry registry_;
    Introductions introductions_;
    RateLimiter connects_;
    RateLimiter lookups_;
};

}  // namespace norvale::server
