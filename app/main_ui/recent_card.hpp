// The devices page's "Son bağlantılar" card: the newest sessions this
// computer opened as a viewer, each with when it started and how long it
// lasted, and the way to the whole history.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/kit/widgets.hpp"
#include "core/gunluk/gunluk.hpp"

namespace norvale::main_ui {

struct RecentItem {
    std::string title;     // the device's name, else the target
    std::string subtitle;  // the start, "2023-11-14 22:13"
    std::string length;    // "59 sn"
    bool operator==(const RecentItem&) const = default;
};

// From a history newest first: its viewer sessions only, the first five.
inline constexpr std::size_t recent_items_max = 5;
std::vector<RecentItem> recent_items(std::span<const gunluk::Kayit> history);

// The card's rows and its "Tümünü gör" button; true when that was clicked.
bool recent_connections_list(kit::Ui& ui, std::span<const RecentItem> items);

}  // namespace norvale::main_ui
