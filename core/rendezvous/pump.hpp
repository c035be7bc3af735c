// The viewer's side of the rendezvous stream once the server has introduced
// it to a host: the only reader and writer of that stream until the attempt
// ends.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "proto/rendezvous.hpp"
#include "quic/stream.hpp"
#include "rt/mpsc.hpp"
#include "rt/oneshot.hpp"

namespace norvale::rendezvous {

using AddressListReceiver = rt::mpsc::Receiver<std::vector<proto::SocketAddress>>;
using AddressListSender = rt::mpsc::UnboundedSender<std::vector<proto::SocketAddress>>;

// Writes every address list that arrives on `lists` as `Candidates` of
// `session`, and hands the server's first `PeerCandidates` to `peer` (later
// ones are dropped). A reader task of its own takes the frames off `recv`,
// so a frame that has only partly arrived when an address list wins the
// wait is neither torn nor lost. The two sources are looked at in a random
// order on every pass, so a busy one never starves the other.
// Ends with success once `lists` is closed; with the server's text, as it
// stands, on `ConnectFailed`; with the stream's error on a failed read or
// write. `peer`, if never used, is closed when the pump ends.
quic::Task<Result<void>> rendezvous_pump(quic::RecvStream recv, quic::SendStream send, AddressListReceiver lists,
                                         rt::oneshot::Sender<proto::ServerMsg> peer, std::uint64_t session);

}  // namespace norvale::rendezvous
