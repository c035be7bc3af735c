// The running executable and the two update files beside it: the package
// being downloaded ("<name>.exe.yeni") and the executable that ran before
// the last swap ("<name>.exe.eski").
#pragma once

#include <filesystem>
#include <optional>

namespace norvale::kurulum {

// The path the running executable had when this was first called (read once
// from /proc/self/exe: after a swap that link names the old file). Nothing
// when it cannot be read. The main mode calls it at its start.
std::optional<std::filesystem::path> running_executable();

// `executable` with its extension (after the last dot of its name) replaced
// by "exe.yeni" or "exe.eski"; a name without one gets ".exe.yeni" added.
std::filesystem::path update_file(const std::filesystem::path& executable);
std::filesystem::path previous_file(const std::filesystem::path& executable);

// Deletes both files beside `executable`, ignoring every failure.
void remove_update_leftovers(const std::filesystem::path& executable);

}  // namespace norvale::kurulum
