// A whole viewer session, and its last phase: the loop over the window's
// commands, the local clipboard and the host's messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/authenticate.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/features.hpp"
#include "core/viewer/viewer.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "quic/connection.hpp"

namespace norvale::viewer {

// Everything the loop starts from.
struct EstablishedSession {
    Route route;
    AcceptedSession accepted;
    config::Config settings;
    config::ConnectTarget target;
    ViewerOptions options;
};

// Starts the session's tasks and the decode thread, serves the three
// sources until `Disconnect` (or the command channel's end), the host's
// `SessionClosed` or a failed read. After a `Disconnect` it says goodbye
// and gives the host up to 100 ms to take it, which the host's end of the
// control stream cuts short. Then the writer sends what is queued, ends the
// stream and sees it received (at most 200 ms), the connection closes with
// "bye", the session record ("izleyici") is written and the end text given. A decode thread the system refuses ends the
// process through the fatal report, so the result is always the end text. `commands` is lent: the caller keeps it for a
// second run.
quic::Task<Result<std::string>> run_session(EstablishedSession session, CommandReceiver& commands, EventSink sink,
                                            std::shared_ptr<ViewerShared> shared,
                                            std::shared_ptr<const ViewerServices> services);

// The three phases in a row: route, authentication with `protocol`, loop.
quic::Task<Result<std::string>> viewer_session(ViewerStart start, CommandReceiver& commands, EventSink sink,
                                               std::shared_ptr<ViewerShared> shared, std::uint32_t protocol);

}  // namespace norvale::viewer
