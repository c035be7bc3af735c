// The second phase of a viewer session: the host's identity, this device's
// proof, the password exchange and the host's decision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/features.hpp"
#include "core/viewer/viewer.hpp"
#include "quic/stream.hpp"

namespace norvale::viewer {

// What the session loop takes over once the host has accepted the viewer
// and `StartVideo` is written.
struct AcceptedSession {
    quic::BiStream control;   // priority 20
    std::string fingerprint;  // the host certificate's; empty when it showed none
    AcceptedHost host;
    std::string support_label;  // of the viewer's own support document, else empty
};

// Whether a host key other than the one stored for the target may go on:
// with the blanket switch, or when it is exactly the trusted fingerprint.
bool accepts_changed_key(const ViewerOptions& options, std::string_view fingerprint);

// Runs on `route`'s connection, with the known devices and device key of
// `home`, and `protocol` in `Hello` (and a device proof only from protocol
// 4). Pushes `DeviceIdentity` or
// `DeviceKeyChanged`, `WaitingForApproval` and `Connected` as they happen.
// The host's key is stored for the target only once `Accepted` has passed
// every check, so a refused or impostor host leaves known devices as they
// were. Every error carries the ConnectStage it stopped at (key_check,
// spake2 or approval); a host's refusal of this viewer's protocol version
// also carries ConnectFailure::version_refused, whatever the language.
quic::Task<Result<AcceptedSession>> authenticate(Route route, config::DataDir home, config::Config settings,
                                                 config::ConnectTarget target, ViewerOptions options, EventSink sink,
                                                 std::uint32_t protocol);

}  // namespace norvale::viewer
