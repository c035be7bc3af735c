// A rendezvous server the tests script, on 127.0.0.1: QUIC with
// "quendal-rv/1" and a certificate made on the spot, and a relay port that
// answers registration probes and forwards datagrams between the two sockets
// registered for a session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "proto/rendezvous.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "rt/task_group.hpp"

namespace norvale::rendezvous::testing {

// One client of the server and its stream.
struct ServerPeer {
    quic::Connection connection;
    quic::SendStream send;
    quic::RecvStream recv;

    quic::Task<Result<proto::ClientMsg>> read();
    quic::Task<Result<void>> write(proto::ServerMsg message);
};

// What the relay port has seen: every probe in order, as (session, side
// byte, the address it came from).
struct SeenProbe {
    std::uint64_t session = 0;
    std::uint8_t side = 0;
    boost::asio::ip::udp::endpoint from;
};

class RelayLog {
public:
    void add(SeenProbe probe);
    std::vector<SeenProbe> probes() const;
    // Datagrams forwarded between the two sockets of a session.
    std::size_t forwarded() const;
    void count_forwarded();
    // The other registered socket of the session `from` belongs to.
    std::optional<boost::asio::ip::udp::endpoint> partner(const boost::asio::ip::udp::endpoint& from) const;

private:
    mutable std::mutex mutex_;
    std::vector<SeenProbe> probes_;
    std::size_t forwarded_ = 0;
};

class ScriptedServer {
public:
    // Runs on the calling task's runtime until dropped.
    static quic::Task<Result<std::unique_ptr<ScriptedServer>>> start();
    ~ScriptedServer();

    // The `server` setting that reaches it, and the `server_fingerprint` that
    // pins its certificate.
    std::string address() const;
    std::string fingerprint() const;
    std::uint16_t relay_port() const { return relay_port_; }
    const RelayLog& relay() const { return *relay_log_; }

    // The next client, once it has opened its stream.
    quic::Task<Result<ServerPeer>> accept();

private:
    ScriptedServer(quic::Endpoint endpoint, std::string fingerprint, std::uint16_t relay_port,
                   std::shared_ptr<RelayLog> relay_log, rt::Executor executor);

    quic::Endpoint endpoint_;
    std::string fingerprint_;
    std::uint16_t relay_port_;
    std::shared_ptr<RelayLog> relay_log_;
    rt::TaskGroup tasks_;
};

// The PeerCandidates that `candidates` of one side makes for the other, with
// the public address the relay saw for `session` and `side` (1 host, 2
// viewer).
proto::server_msg::PeerCandidates peer_candidates(const proto::client_msg::Candidates& candidates,
                                                  const RelayLog& relay, std::uint8_t side);

}  // namespace norvale::rendezvous::testing
