// Starting a viewer: another run of this program with "--connect", the
// target and "--password-stdin", the password handed over on its standard
// input so that it never shows in a command line, and a thread of its own
// that waits for it to end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace norvale::main_ui {

// The viewer's arguments after the program: the target trimmed, as one word
// even when it looks like an option.
std::vector<std::string> viewer_arguments(std::string_view target);

// Starts `program` for `target` with its output and error this process's,
// writes `password` as typed and a line feed to its input and closes it (a
// failed write is ignored: the viewer then asks), and leaves the child to a
// waiting thread. Fails with the reason the child could not be started.
Result<void> launch_viewer(const std::filesystem::path& program, std::string_view target, std::string_view password);

}  // namespace norvale::main_ui
