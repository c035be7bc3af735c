// Starting the program anew once the update is installed.
#pragma once

#include <filesystem>
#include <optional>

namespace norvale::kurulum {

// Starts `executable` about two seconds from now, without arguments and
// through no shell, in a session of its own, then ends this process with
// status 0. Without a path, or when the start fails, the process still ends
// so; the new process finds the single-instance lock free by then.
[[noreturn]] void restart_program(const std::optional<std::filesystem::path>& executable);

// `restart_program` of the running executable's path as it was at the start.
[[noreturn]] void restart_self();

}  // namespace norvale::kurulum
