// Putting a downloaded executable in place of the running one: the running
// file moves aside to the previous-version name, the new one takes its name,
// and a failure in between moves the old one back.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.hpp"

namespace norvale::kurulum {

// Why an update has to be done by hand, beside the error's text.
enum class ManualUpdate : std::uint8_t {
    no_package,           // no package for this operating system
    folder_not_writable,  // the executable's folder refuses the update files
};

// Gives `package` the mode bits of `executable`, deletes the previous-version
// file, renames `executable` to it and `package` to `executable`, all in the
// executable's folder; the running process keeps running from the old file.
// Errors: `ManualUpdate::folder_not_writable` ("Uygulamanın bulunduğu
// klasöre yazma izni yok", translated) when the executable cannot be moved
// aside for lack of permission; otherwise the system's error of the failed
// step. Nothing has changed on disk after an error, unless moving the old
// file back failed too.
Result<void> install_new_exe(const std::filesystem::path& package, const std::filesystem::path& executable);

// The translated text and kind of a folder that refuses the update.
Error folder_not_writable();

}  // namespace norvale::kurulum
