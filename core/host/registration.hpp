// Where the host's service loop meets the rendezvous client: the task that
// keeps this device registered with the server, and the notices it sends back
// (status lines, and viewers the server announced).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/config/config.hpp"
#include "quic/settings.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

class HostShared;

namespace registration_notice {
// A status line of the registration: its success text with `online` true,
// each failure text with `online` false. Shown to the user as it comes.
struct Status {
    std::string text;
    bool online = false;
};
// A viewer the server announced. Reaching it (an endpoint of its own towards
// the viewer, host_reached_task for every attempt that arrives there) is the
// rendezvous client's work; the host starts `reach` as a detached task and
// does not look inside.
struct ConnectRequest {
    std::function<rt::awaitable<void>(std::shared_ptr<HostShared>)> reach;
};
}  // namespace registration_notice
using RegistrationNotice = std::variant<registration_notice::Status, registration_notice::ConnectRequest>;
using RegistrationNoticeSender = rt::mpsc::UnboundedSender<RegistrationNotice>;

// Keeps this device registered with the server named in the settings until it
// is aborted, retrying on its own after failures, and reports on the notice
// channel. It gets a settings copy of its own and the session endpoints'
// server configuration, for the endpoints it opens towards announced viewers.
using RegistrationTask = std::function<rt::awaitable<void>(
    config::Config settings, std::shared_ptr<const quic::ServerConfig> server, RegistrationNoticeSender notices)>;

}  // namespace norvale::host
