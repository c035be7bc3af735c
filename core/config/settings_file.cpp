#include "core/config/settings_file.hpp"

#include <sys/stat.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"

namespace norvale::config {
namespace {

// Moves the recent entries of older versions into saved devices.
bool migrate_recent(Config& config) {
    if (!config.devices.empty() || config.recent.empty()) return false;
    for (std::size_t i = 0; i < config.recent.size(); ++i) {
        RecentEntry& entry = config.recent[i];
        SavedDevice device;
        device.key = new_saved_device_key();
        device.name = std::move(entry.name);
        device.target = std::move(entry.target);
        device.tint = static_cast<std::uint8_t>(i % 6);
        device.os = std::move(entry.os);
        config.devices.push_back(std::move(device));
    }
    config.recent.clear();
    return true;
}

}  // namespace

std::filesystem::path config_path(const DataDir& home) { return home / "config.json"; }

Result<Config> load_config(const DataDir& home) {
    const auto path = config_path(home);
    const auto content = files::read_file(path);
    std::optional<Config> read;
    if (content && content->has_value() && text::is_valid_utf8(**content)) {
        if (auto parsed = config_from_json(**content)) read = std::move(*parsed);
    }
    const bool exists = !content || content->has_value();
    if (exists && !read) {
        // Defaults and a new ID will be saved under this name: keep what was there.
        if (auto aside = keep_damaged_aside(path); !aside) return std::unexpected(std::move(aside.error()));
    }
    Config config = read ? std::move(*read) : default_config();
    bool changed = migrate_recent(config);
    if (config.id.size() != 9) {
        config.id = random_device_id();
        changed = true;
    }
    if (config.secret.empty()) {
        config.secret = random_secret();
        changed = true;
    }
    struct stat st {};
    if (changed || ::stat(path.c_str(), &st) != 0) {
        if (auto saved = save_config(home, config); !saved) return std::unexpected(std::move(saved.error()));
    }
    return config;
}

Result<void> save_config(const DataDir& home, const Config& config) {
    return files::write_file_atomic(config_path(home), json::write(config));
}

ConfigPublisher::ConfigPublisher(DataDir home, Config initial)
    : home_(std::move(home)), records_(std::make_shared<const Config>(std::move(initial))) {}

Config ConfigPublisher::current() const { return clone_config(*records_.borrow()); }

void ConfigPublisher::publish(Config config) { records_.send(std::make_shared<const Config>(std::move(config))); }

void ConfigPublisher::store_quietly(Config config) {
    records_.replace(std::make_shared<const Config>(std::move(config)));
}

rt::watch::Receiver<ConfigPublisher::Record> ConfigPublisher::subscribe() const { return records_.subscribe(); }

Result<void> save_and_publish_config(ConfigPublisher& shared, Config config) {
    auto saved = save_config(shared.home(), config);
    shared.publish(std::move(config));
    return saved;
}

Result<void> save_and_store_config(ConfigPublisher& shared, Config config) {
    auto saved = save_config(shared.home(), config);
    shared.store_quietly(std::move(config));
    return saved;
}

Config current_config(const ConfigPublisher& shared) { return shared.current(); }

}  // namespace norvale::config
