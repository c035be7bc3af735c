// Whether a viewer that opened a session's control stream may start a session,
// and with which permissions: device proof, then a password proved with
// SPAKE2, a support document, or the local user's approval.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/net/auth.hpp"
#include "proto/perms.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"

namespace norvale::host {

class HostShared;

struct Admission {
    std::string viewer_name;
    std::string fingerprint;  // of the proven device key; empty without a valid proof
    std::string device_name;  // from the proof, else the viewer's name
    // The host's key confirmation, for `Accepted`; only after a password.
    std::optional<net::AuthTag> host_confirm;
    std::string support;        // label of the admitting support document, else empty
    proto::SessionPerms perms;  // viewing always on
    std::uint32_t protocol = 0;
    bool hello_flag = false;
    proto::Platform platform = proto::Platform::Other;  // the viewer's, from its Hello
};

// Runs the admission rules in their fixed order. Every refusal the viewer is
// meant to see is sent as `Denied` first; the error's text names the cause
// for the log and the session's end text. The settings are read at each
// check, so a change reaches handshakes under way. The handshake first takes
// a place charged to its source (the announced viewer it came for, else its
// address), refused with `Denied` busy_text when none is left; everything
// before the local user's approval then ends within the unauthenticated
// limit ("kimlik doğrulama süresi doldu").
quic::Task<Result<Admission>> host_handshake(quic::Connection connection, quic::BiStream& control,
                                             std::shared_ptr<HostShared> shared);

}  // namespace norvale::host
