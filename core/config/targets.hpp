// The user's saved devices, the recent-connection entries of older settings
// files, and connection targets as the user types them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"

namespace norvale::config {

// One saved device; every key may be missing when read.
struct SavedDevice {
    std::string key;  // 16 lower-case hex digits from new_saved_device_key
    std::string name;
    std::string target;  // as typed: a device ID or an address
    std::uint8_t tint = 0;
    bool favorite = false;
    std::uint64_t last_connected = 0;  // Unix seconds; 0 = never
    std::string os;
    std::string not_;  // JSON key "not": the user's note
    std::vector<std::string> etiketler;
    std::string grup;
    bool parola_kayitli = false;  // a password for this target is in the credential store

    static auto json_fields() {
        return std::tuple{json::field("key", &SavedDevice::key),
                          json::field("name", &SavedDevice::name),
                          json::field("target", &SavedDevice::target),
                          json::field("tint", &SavedDevice::tint),
                          json::field("favorite", &SavedDevice::favorite),
                          json::field("last_connected", &SavedDevice::last_connected),
                          json::field("os", &SavedDevice::os),
                          json::field("not", &SavedDevice::not_),
                          json::field("etiketler", &SavedDevice::etiketler),
                          json::field("grup", &SavedDevice::grup),
                          json::field("parola_kayitli", &SavedDevice::parola_kayitli)};
    }
    friend bool operator==(const SavedDevice&, const SavedDevice&) = default;
};

// One entry of the recent-connection list of older versions; all keys required.
struct RecentEntry {
    std::string target;
    std::string name;
    std::string os;

    static auto json_fields() {
        return std::tuple{json::field("target", &RecentEntry::target), json::field("name", &RecentEntry::name),
                          json::field("os", &RecentEntry::os)};
    }
    static constexpr json::Rules json_rules{
        .name = "RecentEntry", .absent_allowed = false, .positional = json::Positional::none};
    friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};

// A typed connection target: a device ID (its nine digits) or an address
// (the trimmed text, an IP address with an optional port).
struct ConnectTarget {
    enum class Kind : std::uint8_t { id, address };
    Kind kind = Kind::address;
    std::string text;
    friend bool operator==(const ConnectTarget&, const ConnectTarget&) = default;
};

// `id` when the untrimmed text holds only ASCII digits, blanks and hyphens
// with exactly nine digits; otherwise `address` with the trimmed text.
ConnectTarget parse_target(std::string_view typed);

// The ID grouped by three ("123 456 789"), or the address unchanged.
std::string target_display_text(const ConnectTarget& target);

// The first saved device whose normalised target equals the normalised
// `target`, for change in place; nullptr when there is none.
SavedDevice* kayitli_cihazi_bul(std::vector<SavedDevice>& devices, std::string_view target);

}  // namespace norvale::config
