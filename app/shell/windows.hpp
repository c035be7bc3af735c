// The one seam between the shell and the windows: the main window with this
// program's host side, the viewer window and the overlay, each run until it
// closes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// The overlay: the notice of copies and shared sound, fed state lines on
// standard input until it ends.
Result<void> run_overlay_window();

// The viewer window for `target`, connected from the installation in
// `home`; returns when it has closed. With `destek` it first asks for the
// institution's support-access document and goes on without one it cannot
// get.
Result<void> run_viewer_window(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings,
                               std::string target, std::optional<std::string> password, bool destek);
// The main window of the installation in `home`, with this program's host side.
Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, const config::DataDir& home,
                             config::Config settings);

}  // namespace norvale::app
