// config.json: loading with the fix-ups of a new or older installation,
// atomic saving, and the copy of the settings that a running main process
// publishes to its host side.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "rt/watch.hpp"

namespace norvale::config {

// home / "config.json"; creates nothing.
std::filesystem::path config_path(const DataDir& home);

// Reads config.json; a missing, unreadable or invalid file gives the defaults
// (an existing one is first kept aside as "config.json.bozuk"). Moves the
// `recent` entries of older versions into `devices` when `devices` is empty,
// gives a new ID when `id` is not 9 bytes long and a new secret when it is
// empty, and saves when it changed something or there was no file. Fails
// only with the error of that save (or of keeping a damaged file aside).
Result<Config> load_config(const DataDir& home);

// Writes the record whole and atomically to home's config.json; returns the
// operating system's error of the failed step.
Result<void> save_config(const DataDir& home, const Config& config);

// The settings of the main process, shared by its window and its host side.
// Each published record is immutable and handed out by reference, so readers
// never hold a lock while they use it; a watch channel carries every
// publication to its subscribers, and a subscriber that looks late sees
// several publications as one change, with the newest record. It also names
// the data directory the settings belong to, so that whoever holds the
// settings reaches that installation's other files too.
class ConfigPublisher {
public:
    using Record = std::shared_ptr<const Config>;

    ConfigPublisher(DataDir home, Config initial);

    const DataDir& home() const { return home_; }

    // A deep copy of the newest record.
    Config current() const;
    // Makes `config` the newest record and wakes every subscriber.
    void publish(Config config);
    // Makes `config` the newest record without waking anyone: for changes
    // that the host side does not act on (the saved devices), so that a
    // later read-change-publish does not bring the old record back, while
    // the host does not register again for nothing.
    void store_quietly(Config config);
    // A receiver that has seen the newest record; its `changed()` completes at
    // the next publication and `borrow()` then gives the record published last.
    rt::watch::Receiver<Record> subscribe() const;

private:
    const DataDir home_;
    rt::watch::Sender<Record> records_;
};

// save_config in shared.home(), then publish. The record is published even
// when the save fails, so the running program goes on with what the user
// chose; the save's error is returned so the caller can tell the user it is
// not on disk.
[[nodiscard]] Result<void> save_and_publish_config(ConfigPublisher& shared, Config config);

// save_config in shared.home(), then store_quietly; the same error rule.
[[nodiscard]] Result<void> save_and_store_config(ConfigPublisher& shared, Config config);

// shared.current().
Config current_config(const ConfigPublisher& shared);

}  // namespace norvale::config
