// Starting a session's operating-system threads: detached, named, never
// joined; each ends by itself when its channel closes or its stream stops.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "rt/mpsc.hpp"

namespace norvale::host {

// Runs `body` on a new detached thread named `name`. When the system refuses
// to create the thread, the process ends through the fatal report with
// `failure` as the message.
void start_session_thread(std::string_view name, std::string_view failure, std::move_only_function<void()> body);

// Starts `body(receiver, values...)` as above, fed by a new unbounded channel
// of `Command`, and returns the channel's sending end.
template <class Command, class Body, class... Values>
rt::mpsc::UnboundedSender<Command> spawn_fed_session_thread(std::string_view name, std::string_view failure,
                                                            Body body, Values... values) {
    auto [sender, receiver] = rt::mpsc::unbounded<Command>();
    start_session_thread(name, failure,
                         [body, receiver = std::move(receiver), ... values = std::move(values)]() mutable {
                             body(std::move(receiver), std::move(values)...);
                         });
    return sender;
}

}  // namespace norvale::host
