// The record of display modes to go back to. A fitted mode must not outlive
// the host: the mode an output had before its first fit is written to a file
// in the user's runtime folder before the mode changes, so that when the host
// crashes or is killed, the next start can put it back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace norvale::platform::x11 {

// One output's mode before the first fit, with the screen size around it.
struct SavedMode {
    std::string display;     // the X display's name, as $DISPLAY gives it
    std::string output;      // the RandR output's name
    std::uint32_t mode = 0;  // the RandR mode id
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    std::uint32_t screen_width_mm = 0;
    std::uint32_t screen_height_mm = 0;

    bool operator==(const SavedMode&) const = default;
    static auto json_fields() {
        return std::tuple{json::field("display", &SavedMode::display),
                          json::field("output", &SavedMode::output),
                          json::field("mode", &SavedMode::mode),
                          json::field("screen_width", &SavedMode::screen_width),
                          json::field("screen_height", &SavedMode::screen_height),
                          json::field("screen_width_mm", &SavedMode::screen_width_mm),
                          json::field("screen_height_mm", &SavedMode::screen_height_mm)};
    }
};

// The saved modes of one process: in memory, and in the file
// "norvale-ekran-kipi-<pid>.json" (0600) of `folder` while there are any.
// Without a folder they live in memory only. Not thread-safe.
class ModeRecord {
public:
    ModeRecord(std::optional<std::filesystem::path> folder, pid_t pid);

    // Keeps `mode` unless its output already has a saved mode (the mode before
    // the first fit is the one to go back to) and writes the file. Call it
    // before changing the mode; a failure means the change must not be made.
    Result<void> remember(const SavedMode& mode);
    // Takes the saved mode of that output out of the record.
    std::optional<SavedMode> take(std::string_view display, std::string_view output);
    // Takes every saved mode out of the record.
    std::vector<SavedMode> take_all();

private:
    Result<void> save() const;

    std::optional<std::filesystem::path> file_;
    std::vector<SavedMode> modes_;
};

// The saved modes on `display` that processes which have ended left in
// `folder`. Their records lose them (a file left empty is removed); modes of
// other displays and records of running processes stay.
std::vector<SavedMode> take_leftover_modes(const std::filesystem::path& folder, std::string_view display);

}  // namespace norvale::platform::x11
