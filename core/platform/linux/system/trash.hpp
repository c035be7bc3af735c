// The freedesktop.org Trash: where a file goes and the info record that keeps
// its original path and deletion time.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvale::platform {

// The path with every byte outside RFC 2396's unreserved set and "/" written
// as %XX.
std::string percent_encode_path(std::string_view path);

// The text of a ".trashinfo" file.
std::string trash_info_text(std::string_view original_path, std::tm deleted_local);

// The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path home_trash_dir();

}  // namespace norvale::platform
