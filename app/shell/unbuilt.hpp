// The one seam between the shell and the windows that are not built yet
// (overlay, viewer, main): each says in one line that it is not built yet and
// ends with success.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// The windows: each prints "<window> henüz yapılmadı" on standard output
// and returns success. The main window first deletes the update files beside
// the executable and starts the update check, then logs each update status
// line until the first check and any download it started have ended (at
// most 20 s).
Result<void> run_overlay_window();
Result<void> run_viewer_window(std::unique_ptr<rt::Runtime> runtime, config::Config settings, std::string target,
                               std::optional<std::string> password, bool destek);
Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, config::Config settings);

}  // namespace norvale::app
