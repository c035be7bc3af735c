// Process-wide basics: thread names, the fatal report and signal set-up.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace norvale {

// Names the calling thread. Linux keeps only the first 15 bytes; the name is
// cut there (never inside a UTF-8 sequence).
void set_current_thread_name(std::string_view name);

// Runs `body` on a new detached thread, never joined, named `name`. When the
// system refuses to create the thread, `body` is destroyed unrun and the
// error is `failure` followed by the system's text, with its code.
Result<void> try_start_detached_thread(std::string_view name, std::string_view failure,
                                       std::move_only_function<void()> body);

// The same for a thread whose refusal is an internal fault: the process ends
// through the fatal report with that error's text.
void start_detached_thread(std::string_view name, std::string_view failure, std::move_only_function<void()> body);

// Ignores SIGPIPE, so a write to a closed pipe or socket returns EPIPE instead
// of ending the process. Called once at the start of every process.
void ignore_sigpipe();

// Ends the process after an internal fault: the message goes to standard
// error and to the log, and the exit code is 1. The hook, when set, runs first
// (the window layer shows its error box there).
using FatalHook = void (*)(std::string_view message);
void set_fatal_hook(FatalHook hook);
[[noreturn]] void fatal(std::string_view message);

}  // namespace norvale
