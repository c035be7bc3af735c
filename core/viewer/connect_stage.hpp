// The stages a viewer's connection passes on its way to a session, in
// order, so that the window can say where a connection is and where it
// stopped.
#pragma once

#include <cstdint>

#include "base/error.hpp"

namespace norvale::viewer {

enum class ConnectStage : std::uint8_t {
    resolve = 1,     // the typed address is looked up
    rendezvous = 2,  // the server is asked for the host by its ID
    punch = 3,       // a path to the host: through the NATs, or the server's relay
    tls = 4,         // the QUIC and TLS handshake with a host that answered
    key_check = 5,   // the host's certificate against the known devices
    spake2 = 6,      // the hello and the password exchange, up to the host's verdict
    approval = 7,    // the host's user decides
};

// The kinds a connect failure may carry beside its ConnectStage.
enum class ConnectFailure {
    version_refused,  // the host does not speak this viewer's protocol
};

// `error` with the kind `stage`, unless a step further in already gave it
// one.
Error stopped_at(Error error, ConnectStage stage);

// Where a failed connection attempt to the host stopped: a host that closed
// it with a transport error answered, so the path worked and the TLS
// handshake failed; anything else (silence, a time-out) is the path's.
ConnectStage attempt_stage(const Error& error);

}  // namespace norvale::viewer
