// The data directory that holds every record file of the program: the value
// each store is handed, and the one rule that picks it from the environment
// at start-up, with the one-time copy of an older installation's files.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

namespace norvale::config {

// One installation's data directory. A type of its own, so that no other
// path reaches a store by mistake, and passed explicitly, so that one process
// (a test, a window) can hold two installations side by side.
class DataDir {
public:
    explicit DataDir(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& path() const { return folder_; }
    // The file `name` in the folder.
    std::filesystem::path operator/(std::string_view name) const { return folder_ / name; }

private:
    std::filesystem::path folder_;
};

// `NORVALE_HOME`, else `QUENDAL_HOME` (either taken unchanged when its value
// is UTF-8, even when empty), else "Norvale/Norvale/config" in the user's
// roaming application-data folder ($XDG_CONFIG_HOME, else ~/.config), else
// ".norvale". Only for that default folder: when it has no config.json and
// the older "Quendal/Quendal/config" beside it has one, the older folder's
// regular files are copied into it first. Never fails; creates nothing else.
// Read once, where the process (or a test) starts; everything after is handed
// the value.
DataDir data_dir();

}  // namespace norvale::config
