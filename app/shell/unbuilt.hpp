// The one seam between the shell and the windows that are not built yet
// (overlay, viewer, main): each says in one line that it is not built yet,
// on standard output and in a real window, and ends when that window closes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// The windows: each prints "<window> henüz yapılmadı" on standard output
// and shows it in its window (title "Norvale", the main one centred; the
// 256-pixel brand icon) until the window closes. The main window first
// deletes the update files beside the executable and starts the update
// check, then logs each new update status line while it is open.
Result<void> run_overlay_window();
// The viewer window for `target`, connected from the installation in
// `home`; returns when it has closed. With `destek` it first asks for the
// institution's support-access document and goes on without one it cannot
// get.
Result<void> run_viewer_window(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings,
                               std::string target, std::optional<std::string> password, bool destek);
Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, config::Config settings);

}  // namespace norvale::app
