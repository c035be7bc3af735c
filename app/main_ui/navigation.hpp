// The navigation rail's rules: which items it lists with which counts, and
// the status row at its foot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_ui/state.hpp"

namespace norvale::main_ui {

struct NavItem {
    std::string_view title;  // untranslated
    Section section;
    std::optional<std::string> badge;  // the count, none when it is 0
    bool operator==(const NavItem&) const = default;
};

struct NavCounts {
    std::size_t devices = 0;
    std::size_t favourites = 0;
    std::size_t book = 0;      // the merged shared book's length
    std::size_t sessions = 0;  // incoming sessions connected now
};

// The items in their order; the shared book only with the institution's
// features.
std::vector<NavItem> nav_items(const NavCounts& counts, bool institution);

// The status row: its text (untranslated) and which brand colour it has.
enum class StatusTone : std::uint8_t { label, warning, success };
struct StatusRow {
    std::string_view text;
    StatusTone tone;
    bool operator==(const StatusRow&) const = default;
};
StatusRow status_row(bool accept_incoming, bool online);

}  // namespace norvale::main_ui
