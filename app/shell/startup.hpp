// Program start-up, shared by every process of the program whatever its role:
// the data directory, the shared log file norvale.log and the process-wide
// logger, the renderer library's start, and the hand-over to the run step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace norvale::app {

// A log file larger than this is emptied by the process that opens it.
inline constexpr std::uintmax_t log_size_limit = 2'097'152;

// The environment variable whose directive list replaces the default filter.
inline constexpr std::string_view log_filter_variable = "NORVALE_LOG";
// Every target at info, the libraries' chatty ones at warn.
std::string default_log_filter();

// The filter from `variable` (NORVALE_LOG's value, nothing when unset): used
// when it is UTF-8 and parses strictly, else the default filter.
log::Filter choose_log_filter(std::optional<std::string_view> variable);

// Sets the filter from NORVALE_LOG, creates `data_dir` (0700, with its
// parents) and opens `norvale.log` in it, emptied when over the size limit.
// Without a log file (an empty `data_dir`, a folder that cannot be made, a
// file that cannot be opened) lines go to standard output, coloured unless
// NO_COLOR is set to a non-empty value. Nothing of this is reported.
void install_logging(const std::filesystem::path& data_dir);

// The program: start-up, then the run step; a failed run ends in the fatal
// report (status 1). Returns the process's exit status.
int run_program(int argc, const char* const* argv);

}  // namespace norvale::app
