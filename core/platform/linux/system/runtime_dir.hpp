// The user's runtime folder, where the program keeps what lasts only as long
// as the user's session: locks, sockets and records to clean up after a crash.
#pragma once

#include <filesystem>
#include <optional>

namespace norvale::platform {

// $XDG_RUNTIME_DIR when it names a folder of this user that nobody else may
// enter (not through a link); nothing otherwise, since a place others can
// write to would let them take the names first.
std::optional<std::filesystem::path> private_runtime_dir();

}  // namespace norvale::platform
