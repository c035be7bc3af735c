// The host without window (--headless): makes this computer reachable,
// prints how to reach it and one line per host event, and refuses every
// connection that would need someone at the screen to approve it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/host/host_control.hpp"
#include "core/host/host_event.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// The console lines of one host event, in order: none for the kinds the
// console does not show (approval closed, permission change, transfer
// progress). Text that came from a viewer has its control characters escaped.
std::vector<std::string> headless_event_lines(const host::HostEvent& event);

// Prints every event until the channel closes, and refuses each approval
// request at once through `host`.
rt::awaitable<void> print_session_events(rt::mpsc::Receiver<host::HostEvent> events, host::HostControl host);

// Warns on standard error when no permanent password is set, starts the host
// side with the production service and session runner, prints the banner
// (device ID and the password to use) and then the events. Runs until the
// host side stops or the process gets SIGINT or SIGTERM, which disconnects
// the viewers (giving their sessions up to 2 s to end); success either way.
// Fails, with only the warning printed, when the host side cannot start.
Result<void> run_headless(std::unique_ptr<rt::Runtime> runtime, config::Config settings);

}  // namespace norvale::app
