// Telling a connection's end from a failure of one of its streams.
#pragma once

#include <optional>

#include "quic/connection.hpp"

namespace norvale::net {

// How `connection` ended, when it has ended already or does within a short
// settle time (20 ms, the time its strand needs to say so); nothing while it
// stays open. A session or read that fails as the connection goes learns by
// it that the connection's end, not its own failure, is what happened.
quic::Task<std::optional<quic::ConnectionClose>> settled_close(quic::Connection connection);

}  // namespace norvale::net
