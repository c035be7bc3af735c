// The norvale-server process: its command line, its log on standard output,
// and the server running until SIGTERM or SIGINT; each SIGUSR1 prints a line
// with its memory.
#pragma once

namespace norvale::server {

// Gives the exit status: 0 after a stop signal or help, 2 for a bad command
// line or settings file, 1 when the server cannot start.
int run_program(int argc, const char* const* argv);

}  // namespace norvale::server
