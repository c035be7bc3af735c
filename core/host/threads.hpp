// Starting a session's operating-system threads: detached, named, never
// joined; each ends by itself when its channel closes or its stream stops.
#pragma once

#include <functional>
#include <string_view>

namespace norvale::host {

// Runs `body` on a new detached thread named `name`. When the system refuses
// to create the thread, the process ends through the fatal report with
// `failure` as the message.
void start_session_thread(std::string_view name, std::string_view failure, std::move_only_function<void()> body);

}  // namespace norvale::host
