// The driver of one incoming session connection, from its arrival to its end:
// the session, the closing, the session-log record and the registry.
#pragma once

#include <memory>
#include <string>

#include "core/host/host_shared.hpp"
#include "quic/connection.hpp"

namespace norvale::host {

// Runs host_session under a fresh session id, then closes the connection
// (code 0), completes and stores the record of a session that was set up
// (on the blocking pool, before the window hears of the end), unregisters
// it, gives back its keep-awake share (on the blocking pool) and sends
// `SessionEnded`. Storing and giving back wait at most the blocking wait
// each; what has not ended by then finishes on the pool. The end text is
// the session's error, else "bağlantı kapandı" (translated) after the
// viewer's `Goodbye`, else the text of the connection's close (its code and
// reason). A session that was never set up leaves only a debug line.
// `route` says how the viewer reached this host. True when the viewer was
// admitted, so that a session ran.
quic::Task<bool> host_connection(std::string route, quic::Connection connection, std::shared_ptr<HostShared> shared);

}  // namespace norvale::host
