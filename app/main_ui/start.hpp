// The main window's start: the host side first, then the background loop,
// the update check and the window itself, which runs until it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/host_start.hpp"
#include "rt/runtime.hpp"

namespace norvale::main_ui {

// Starts the host side with the program's parts (service, sessions,
// registration), which the shell composes.
using HostStarter =
    std::function<Result<host::HostHandle>(rt::Executor executor, std::shared_ptr<config::ConfigPublisher> settings)>;

struct MainWindowStart {
    config::DataDir home;
    HostStarter start_host;
    std::string version;  // the program's
};

// Runs the main window on the calling (main) thread until it closes. When
// the host side cannot start its error is returned and nothing else starts.
Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, config::Config settings, MainWindowStart start);

}  // namespace norvale::main_ui
