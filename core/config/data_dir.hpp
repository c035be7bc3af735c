// The data directory that holds every record file of the program, chosen
// afresh on each call, with the one-time copy of an older installation's files.
#pragma once

#include <filesystem>

namespace norvale::config {

// `NORVALE_HOME`, else `QUENDAL_HOME` (either taken unchanged when its value
// is UTF-8, even when empty), else "Norvale/Norvale/config" in the user's
// roaming application-data folder ($XDG_CONFIG_HOME, else ~/.config), else
// ".norvale". Only for that default folder: when it has no config.json and
// the older "Quendal/Quendal/config" beside it has one, the older folder's
// regular files are copied into it first. Never fails; creates nothing else.
std::filesystem::path data_dir();

}  // namespace norvale::config
