// The diagnostic connection (--test-connect): a viewer session without
// window that prints what the session reports for a number of seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// Runs the diagnostic connection to `target`; whatever happens in it, the
// process then ends with success.
void run_test_connect(std::unique_ptr<rt::Runtime> runtime, config::Config settings, std::string target,
                      std::optional<std::string> password, std::uint64_t seconds, std::vector<std::string> files);

}  // namespace norvale::app
