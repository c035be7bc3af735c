// Starting a session's channel-fed operating-system threads: detached,
// named, never joined; each ends by itself when its channel closes.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "base/thread.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// Starts `body(receiver, values...)` on a detached thread named `name`
// (start_detached_thread, which ends the process with `failure` when the
// system refuses the thread), fed by a new unbounded channel of `Command`,
// and returns the channel's sending end.
template <class Command, class Body, class... Values>
rt::mpsc::UnboundedSender<Command> spawn_fed_session_thread(std::string_view name, std::string_view failure, Body body,
                                                            Values... values) {
    auto [sender, receiver] = rt::mpsc::unbounded<Command>();
    start_detached_thread(name, failure,
                          [body, receiver = std::move(receiver), ... values = std::move(values)]() mutable {
                              body(std::move(receiver), std::move(values)...);
                          });
    return sender;
}

}  // namespace norvale::host
