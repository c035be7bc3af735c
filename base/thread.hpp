// Process-wide basics: thread names, the fatal report and signal set-up.
#pragma once

#include <functional>
#include <string_view>

namespace norvale {

// Names the calling thread. Linux keeps only the first 15 bytes; the name is
// cut there (never inside a UTF-8 sequence).
void set_current_thread_name(std::string_view name);

// Runs `body` on a new detached thread, never joined, named `name`. When the
// system refuses to create the thread, the process ends through the fatal
// report with `failure` as the message.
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
