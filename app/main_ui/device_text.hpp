// What the device pages and cards show and decide, as plain functions of a
// saved device and the frame's inputs: how a target is written, when it was
// last reached, whether it is online, whether the page lists it, its card's
// lines, the grid's columns, and which of a card's clicks counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/kit/theme.hpp"
#include "app/main_ui/state.hpp"
#include "core/config/targets.hpp"

namespace norvale::main_ui {

// The six card colours, chosen by a device's `tint` modulo 6; the name is
// Turkish, translated where it is shown.
struct Tint {
    std::string_view name;
    kit::Colour top;
    kit::Colour bottom;
};
extern const std::array<Tint, 6> tints;
const Tint& tint_of(std::uint32_t tint);

// Whether `target` normalises to exactly nine ASCII digits.
bool is_device_id(std::string_view target);
// A device ID in groups of three ("123 456 789"); any other target trimmed,
// its letter case kept.
std::string format_device_id(std::string_view target);

// "Son bağlantı: 5 dk önce" and the like (translated), by whole seconds
// from `last_connected` to `now` (a time ahead counts as none passed);
// "Henüz bağlanılmadı" for 0.
std::string last_connection_text(std::uint64_t last_connected, std::uint64_t now);

// A saved device's presence: known only for device IDs with a server set.
enum class OnlineState : std::uint8_t { offline, online, unknown };
struct Presence {
    std::string_view server;
    const std::unordered_set<std::string>& online_ids;  // normalised IDs of the last answer
    Clock::time_point last_check;                       // of the last presence round
};
// An empty answer means offline for 120 s after the round, unknown later.
inline constexpr std::chrono::seconds presence_life{120};
OnlineState is_device_online(const Presence& presence, std::string_view target, Clock::time_point now);

// The search box's text as the filter takes it: trimmed, lower-cased by
// the Turkish rules.
std::string search_query(std::string_view search);
// Whether the page lists `device`: on the favourites page only favourites;
// with a group chosen only that group (ASCII case ignored, stored form);
// with a query one whose fields hold it or whose normalised target holds
// the normalised query.
bool device_matches_filter(const config::SavedDevice& device, bool favourites, std::string_view group,
                           std::string_view query);

// The group filter's choices: the trimmed, non-empty groups (of the
// favourites only on that page), in byte order, each once.
std::vector<std::string> group_list(std::span<const config::SavedDevice> devices, bool favourites);

// A card and the gap between cards.
inline constexpr float card_width = 204;
inline constexpr float card_height = 192;
inline constexpr float card_gap = 16;
// How many cards fit across `width`, at least one.
int grid_columns(float width);

// Tags as typed, split at commas, each trimmed, empty ones left out; and
// joined back for the editor.
std::vector<std::string> split_tags(std::string_view text);
std::string join_tags(std::span<const std::string> tags);

// The card's third line: the group and the tags, else the last connection.
std::string detail_line(const config::SavedDevice& device, std::uint64_t now);
// The word on the card's band for the two systems it names (any letter
// case), shown untranslated.
std::optional<std::string_view> os_badge(std::string_view os);
// The card's tooltip, one line per item.
std::string card_tooltip(const config::SavedDevice& device, OnlineState state, std::uint64_t now);

// What a card asks for in a frame. The star lies over the menu button's
// row and both over the card, so the first clicked of them wins; a choice
// from the card's menu overrides them all.
enum class CardAction : std::uint8_t { connect, toggle_favorite, edit, remove };
struct CardClicks {
    bool star = false;
    bool menu = false;
    bool card = false;
    std::optional<CardAction> menu_choice{};
};
std::optional<CardAction> card_action(const CardClicks& clicks);

}  // namespace norvale::main_ui
