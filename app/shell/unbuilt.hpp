// The one seam between the shell and the parts of the program it hands over
// to that are not built yet: the renderer library (its start and its fatal
// report) and the windows (overlay, viewer, main). Each window says in one
// line that it is not built yet and ends with success; the rest does what can
// be done without its part, as said on each declaration.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// What the renderer library is started with.
struct RendererSettings {
    std::string app_name;
    std::string version;
    std::filesystem::path data_dir;
};

// Starts the renderer library once, after the logger. For now it takes the
// relaunch environment only: a QEL_CIZICI_EBEVEYN holding a decimal process
// id (an optional leading "+", at most 2^32 - 1) is removed from the
// environment, marks this process as relaunched, and that process is waited
// for, at most 10 s. Any other value is left alone.
void start_renderer(const RendererSettings& settings);

// Whether start_renderer found this process to be a relaunched child.
bool was_relaunched();

// Ends the process with status 1 after a failed run: logs "Başlatılamadı: {}"
// and shows "{} başlatılamadı:\n\n{}" (application name, message) with the
// log file's path after "\n\nAyrıntılar: ". Until the renderer library
// brings its error box, the text goes to standard error.
[[noreturn]] void fatal_report(std::string_view message);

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
