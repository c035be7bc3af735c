// config.json: loading with the fix-ups of a new or older installation,
// atomic saving, and the copy of the settings that a running main process
// publishes to its host side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "base/error.hpp"
#include "core/config/config.hpp"

namespace norvale::config {

// data_dir() / "config.json"; creates nothing.
std::filesystem::path config_path();

// Reads config.json; a missing, unreadable or invalid file gives the defaults
// (an existing one is first kept aside as "config.json.bozuk"). Moves the
// `recent` entries of older versions into `devices` when `devices` is empty,
// gives a new ID when `id` is not 9 bytes long and a new secret when it is
// empty, and saves when it changed something or there was no file. Fails
// only with the error of that save (or of keeping a damaged file aside).
Result<Config> load_config();

// Writes the record whole and atomically to config.json; returns the
// operating system's error of the failed step.
Result<void> save_config(const Config& config);

// The settings of the main process, shared by its window and its host side:
// the record behind a read-write lock and a change counter that wakes every
// waiter; a waiter that looks late sees several publications as one change.
class ConfigPublisher {
public:
    explicit ConfigPublisher(Config initial) : config_(std::move(initial)) {}

    // A deep copy of the held record, taken under the shared lock.
    Config current() const;
    // Puts `config` in place under the exclusive lock, then adds one to the
    // counter and wakes every waiter.
    void publish(Config config);
    std::uint64_t version() const;
    // Waits until the counter differs from `seen` or `timeout` passes;
    // returns the counter then.
    std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) const;

private:
    mutable std::shared_mutex config_lock_;
    Config config_;
    mutable std::mutex version_lock_;
    mutable std::condition_variable version_changed_;
    std::uint64_t version_ = 0;
};

// save_config, then publish. The record is published even when the save
// fails, so the running program goes on with what the user chose; the save's
// error is returned so the caller can tell the user it is not on disk.
[[nodiscard]] Result<void> save_and_publish_config(ConfigPublisher& shared, Config config);

// shared.current().
Config current_config(const ConfigPublisher& shared);

}  // namespace norvale::config
