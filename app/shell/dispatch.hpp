// The run step: parses the command line, prepares the settings and runs the
// one role the command line chooses, tested in a fixed order: the overlay
// window, the short actions (--parola-ozeti, --print-id, --sessiz-kurulum,
// --hizmet-durum, --hizmet-kur, --hizmet-kaldir), then --connect over
// --test-connect over --headless over the main mode. The institution's
// deployment file is applied before the service actions and every role.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/brand/brand.hpp"
#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/platform/system.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// Runs the role of `argv`. A rejected command line, --help and --version end
// the process here (status 2, 0 and 0); an error is for the fatal report.
Result<void> run(int argc, const char* const* argv);

// Puts the brand's server, key and fingerprint into `settings` when any of
// them differs, and marks the brand's values as applied; true when the
// settings changed and must be saved. A brand that names no server leaves
// the user's server settings as they are, so that a host and its viewers
// can use a rendezvous server of their own.
bool apply_brand_defaults(config::Config& settings, const brand::Brand& brand);

// The deployment file at start-up, on every road past --parola-ozeti,
// --print-id and --sessiz-kurulum: applies it when its content is new (logging "kurum kurulum dosyası: {} ({}
// ayar)") and, when it asks for the unattended-access service and the service
// is not installed, installs it through `pkexec`. A failed install is logged
// at warn ("kurulum dosyası hizmet kurmak istedi ama kurulamadı: {}") and the
// start goes on.
void apply_deployment_file_at_start(
    config::Config& settings, const std::filesystem::path& pkexec = std::filesystem::path(platform::default_pkexec));

// --set-password: an empty value clears the permanent password, any other
// value stores its digest (of the value trimmed). True when given.
bool apply_set_password(config::Config& settings, const std::optional<std::string>& value);

// One line read from `fd` (up to and including its line end, or to the end
// of input), trimmed of Unicode white space; nothing when that leaves it
// empty. A read failure or a line that is not UTF-8 is an error.
Result<std::optional<std::string>> read_password_line(int fd);

// The runtime of every role that needs one: 4 workers, all "norvale-rt".
Result<std::unique_ptr<rt::Runtime>> build_runtime();

}  // namespace norvale::app
