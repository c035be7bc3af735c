// Locking the session by the first of a list of lock commands that succeeds.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace norvale::platform {

using Command = std::vector<std::string>;

// `loginctl lock-session`, then `xdg-screensaver lock`, at their absolute paths.
std::vector<Command> default_lock_commands();

// Runs the commands in order until one exits with status 0; the error is the
// last command's failure.
Result<void> lock_with(const std::vector<Command>& commands);

}  // namespace norvale::platform
