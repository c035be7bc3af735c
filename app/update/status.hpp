// The state of the automatic update: one value per process behind its own
// lock, started as `Idle`, changed by the check (to start a download) and by
// the download thread, read by the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace norvale::update {

// No download has been started in this process.
struct Idle {
    bool operator==(const Idle&) const = default;
};
// A download thread fetches the package of `version`.
struct Downloading {
    std::string version;
    std::uint64_t received_bytes = 0;
    std::uint64_t total_bytes = 0;  // 0 while not yet known
    bool operator==(const Downloading&) const = default;
};
// The package is complete and verified and is being put in place.
struct Installing {
    std::string version;
    bool operator==(const Installing&) const = default;
};
// The new executable is in place and runs after a restart.
struct Installed {
    std::string version;
    bool operator==(const Installed&) const = default;
};
// The update cannot be done automatically; the user goes to the download page.
struct AutoUpdateFailed {
    std::string message;
    bool operator==(const AutoUpdateFailed&) const = default;
};
struct InstallFailed {
    std::string message;
    bool operator==(const InstallFailed&) const = default;
};

using UpdateStatus = std::variant<Idle, Downloading, Installing, Installed, AutoUpdateFailed, InstallFailed>;

// Called after each change, with no lock held (the main window's redraw request).
using ChangeCallback = std::function<void()>;

// A copy of the current status, taken under its lock.
UpdateStatus update_status();

// Replaces the status under its lock, releases it, then calls `on_change` once.
void set_update_status(UpdateStatus status, const ChangeCallback& on_change);

// Whether a check that found `version` newer starts a download from `status`:
// not while one runs (`Downloading`, `Installing`) and not for the version
// already installed (compared byte for byte).
bool download_wanted(const UpdateStatus& status, std::string_view version);

// Under one hold of the lock: when `download_wanted`, switches to
// `Downloading` (`version`, 0, 0) and returns true; the caller then starts
// the one download thread. Calls no callback.
bool claim_download(std::string_view version);

}  // namespace norvale::update
