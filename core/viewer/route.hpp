// The first phase of a viewer session: from the typed target to an open
// QUIC connection to the host and its route label.
#pragma once

#include <memory>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/features.hpp"
#include "quic/connection.hpp"

namespace norvale::viewer {

// The port a direct target without one is reached on.
inline constexpr std::uint16_t default_direct_port = 24318;

// An `Address` target goes the direct road; an `Id` target needs the
// settings' `server` and goes the ID road of `services`. Every wait is
// announced on `sink`, and the last text is "Kimlik doğrulanıyor… ({})"
// with the label. Every error carries the ConnectStage it stopped at:
// Resolve, Rendezvous, Punch or Tls.
quic::Task<Result<Route>> find_route(config::Config settings, config::ConnectTarget target, EventSink sink,
                                     std::shared_ptr<const ViewerServices> services);

}  // namespace norvale::viewer
