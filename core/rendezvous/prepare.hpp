// Preparing the path to a peer the server introduced: a socket of its own,
// its public address from the server's relay, the candidates exchanged, the
// peer's NAT punched; and on the host, the endpoint the viewer is awaited on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "core/host/registration.hpp"
#include "core/net/socket.hpp"
#include "core/rendezvous/pending_peers.hpp"
#include "core/rendezvous/preparation_places.hpp"
#include "core/rendezvous/timings.hpp"
#include "proto/rendezvous.hpp"
#include "quic/settings.hpp"
#include "rt/mpsc.hpp"
#include "rt/oneshot.hpp"

namespace norvale::rendezvous {

enum class Side : std::uint8_t { host = 0, viewer = 1 };

// Hands this side's candidate list to the server; the host queues it on its
// registration, the viewer gives it to its pump. Fails when that is closed.
using CandidateSink = std::function<Result<void>(std::vector<proto::SocketAddress>)>;

// The kinds a preparation's error may carry.
enum class PreparationFailure {
    // Its slot closed: the server connection ended, or a newer request for
    // the same session took over.
    server_gone,
};
inline constexpr std::string_view server_gone_text = "sunucu bağlantısı kapandı";
// server_gone_text with the kind server_gone.
Error server_gone();

struct PreparedPeer {
    net::UdpSocket socket;  // registered with the relay, ready for make_endpoint
    proto::ServerMsg answer;
};

// Binds a fresh socket, registers it with `relay` for `session` as `side`,
// sends this machine's candidates for its port (filtered, never the public
// address) through `send_candidates`, and waits at most `wait` from then on
// for the message that arrives on `answer`. Errors: the socket's, the
// relay's or the sink's; "karşı taraf yanıt vermedi" (translated) when
// `wait` passes; server_gone() when the slot closes empty.
quic::Task<Result<PreparedPeer>> prepare_peer(boost::asio::ip::udp::endpoint relay, std::uint64_t session, Side side,
                                              CandidateSink send_candidates,
                                              rt::oneshot::Receiver<proto::ServerMsg> answer,
                                              std::chrono::milliseconds wait);

// A socket prepared and punched towards the peer, and where the peer may be
// reached.
struct PunchedPeer {
    net::UdpSocket socket;
    std::vector<boost::asio::ip::udp::endpoint> targets;  // the peer's list, its public address last
};

// prepare_peer, then the punch datagrams from the socket to the peer's
// addresses. Errors: prepare_peer's; "beklenmeyen yanıt" when the answer is
// not PeerCandidates.
quic::Task<Result<PunchedPeer>> prepare_and_punch(boost::asio::ip::udp::endpoint relay, std::uint64_t session,
                                                  Side side, CandidateSink send_candidates,
                                                  rt::oneshot::Receiver<proto::ServerMsg> answer,
                                                  std::chrono::milliseconds wait);

using ClientMsgSender = rt::mpsc::UnboundedSender<proto::ClientMsg>;

// What the host's serve loop starts a preparation with for one announced
// viewer.
struct IncomingRequest {
    std::string viewer_name;
    std::uint64_t session = 0;
    boost::asio::ip::udp::endpoint relay;
    PeerSlot slot;
    // Held until the preparation fails or its reach's window is over.
    std::shared_ptr<const PreparationPlace> place;
};

// The host's answer to one announced viewer: prepare_peer as the host, with
// its candidates queued on the registration, the viewer's candidates
// punched (its public address last), then a QUIC endpoint of `server` on the
// socket, handed to the host on `notices` as a reach that waits there for
// the viewer (host_reach_viewer, `timings.reach_window`), which takes over
// the request's place. On failure it logs
// "gelen bağlantı hazırlanamadı: {}" with the error's full text and queues
// that text as `IncomingFailed`. The slot's entry goes when this ends.
quic::Task<void> host_prepare_incoming(IncomingRequest request, ClientMsgSender queue,
                                       host::RegistrationNoticeSender notices,
                                       std::shared_ptr<const quic::ServerConfig> server, Timings timings);

}  // namespace norvale::rendezvous
