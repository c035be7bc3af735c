#include "app/main_ui/device_text.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "proto/metin.hpp"

namespace norvale::main_ui {
namespace {

constexpr std::size_t device_id_digits = 9;
constexpr std::uint64_t minute = 60;
constexpr std::uint64_t hour = 3600;
constexpr std::uint64_t day = 86400;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

std::string joined(std::span<const std::string> parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string elapsed_text(std::uint64_t elapsed) {
    if (elapsed < minute) return std::string(dil::cevir("az önce"));
    if (elapsed < hour) return dil::bicimle(dil::cevir("{} dk önce"), {std::to_string(elapsed / minute)});
    if (elapsed < day) return dil::bicimle(dil::cevir("{} saat önce"), {std::to_string(elapsed / hour)});
    if (elapsed < 2 * day) return std::string(dil::cevir("dün"));
    return dil::bicimle(dil::cevir("{} gün önce"), {std::to_string(elapsed / day)});
}

}  // namespace

const std::array<Tint, 6> tints = {{
    {dil::cevrilecek("Okyanus"), {0x2F, 0x6F, 0xDB, 255}, {0x1B, 0x3F, 0x8F, 255}},
    {dil::cevrilecek("Gün batımı"), {0xF2, 0x78, 0x5C, 255}, {0xC2, 0x41, 0x6B, 255}},
    {dil::cevrilecek("Orman"), {0x2E, 0x9E, 0x6B, 255}, {0x17, 0x69, 0x4A, 255}},
    {dil::cevrilecek("Lavanta"), {0x8B, 0x6F, 0xE0, 255}, {0x5B, 0x3F, 0xB0, 255}},
    {dil::cevrilecek("Grafit"), {0x6B, 0x72, 0x80, 255}, {0x37, 0x41, 0x51, 255}},
    {dil::cevrilecek("Kehribar"), {0xE1, 0xB7, 0x7E, 255}, {0xC4, 0x93, 0x4F, 255}},
}};

const Tint& tint_of(std::uint32_t tint) { return tints[tint % tints.size()]; }

bool is_device_id(std::string_view target) {
    const std::string normal = config::normalize_target(target);
    return normal.size() == device_id_digits &&
           std::all_of(normal.begin(), normal.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string format_device_id(std::string_view target) {
    if (is_device_id(target)) return proto::cihaz_id_bicimle(config::normalize_target(target));
    return std::string(text::trim_space(target));
}

std::string last_connection_text(std::uint64_t last_connected, std::uint64_t now) {
    if (last_connected == 0) return std::string(dil::cevir("Henüz bağlanılmadı"));
    const std::uint64_t elapsed = now > last_connected ? now - last_connected : 0;
    return dil::bicimle(dil::cevir("Son bağlantı: {}"), {elapsed_text(elapsed)});
}

OnlineState is_device_online(const Presence& presence, std::string_view target, Clock::time_point now) {
    if (!is_device_id(target) || text::trim_space(presence.server).empty()) return OnlineState::unknown;
    if (presence.online_ids.empty()) {
        const auto since = std::max(Clock::duration::zero(), now - presence.last_check);
        return since > presence_life ? OnlineState::unknown : OnlineState::offline;
    }
    return presence.online_ids.contains(config::normalize_target(target)) ? OnlineState::online : OnlineState::offline;
}

std::string search_query(std::string_view search) { return proto::turkce_kucuk_harf(text::trim_space(search)); }

bool device_matches_filter(const config::SavedDevice& device, bool favourites, std::string_view group,
                           std::string_view query) {
    if (favourites && !device.favorite) return false;
    if (!group.empty() && !equal_ignoring_ascii_case(device.grup, group)) return false;
    if (query.empty()) return true;
    std::string fields =
        device.name + " " + device.target + " " + device.not_ + " " + device.grup + " " + joined(device.etiketler, " ");
    if (proto::turkce_kucuk_harf(fields).find(query) != std::string::npos) return true;
    return config::normalize_target(device.target).find(config::normalize_target(query)) != std::string::npos;
}

std::vector<std::string> group_list(std::span<const config::SavedDevice> devices, bool favourites) {
    std::vector<std::string> groups;
    for (const auto& device : devices) {
        if (favourites && !device.favorite) continue;
        const std::string_view group = text::trim_space(device.grup);
        if (!group.empty()) groups.emplace_back(group);
    }
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

int grid_columns(float width) { return std::max(1, static_cast<int>((width + card_gap) / (card_width + card_gap))); }

std::vector<std::string> split_tags(std::string_view text) {
    std::vector<std::string> tags;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view tag = text::trim_space(text.substr(start, comma - start));
        if (!tag.empty()) tags.emplace_back(tag);
        start = comma + 1;
    }
    return tags;
}

std::string join_tags(std::span<const std::string> tags) { return joined(tags, ", "); }

std::string detail_line(const config::SavedDevice& device, std::uint64_t now) {
    std::string line(text::trim_space(device.grup));
    if (!device.etiketler.empty()) {
        if (!line.empty()) line += " · ";
        line += join_tags(device.etiketler);
    }
    return line.empty() ? last_connection_text(device.last_connected, now) : line;
}

std::optional<std::string_view> os_badge(std::string_view os) {
    if (equal_ignoring_ascii_case(os, "windows")) return "Windows";
    if (equal_ignoring_ascii_case(os, "macos")) return "Mac";
    return std::nullopt;
}

std::string card_tooltip(const config::SavedDevice& device, OnlineState state, std::uint64_t now) {
    std::vector<std::string> lines;
    if (const auto note = text::trim_space(device.not_); !note.empty()) lines.emplace_back(note);
    lines.emplace_back(dil::cevir("Bağlanmak için tıkla"));
    lines.push_back(last_connection_text(device.last_connected, now));
    if (state == OnlineState::online) lines.emplace_back(dil::cevir("çevrimiçi"));
    if (state == OnlineState::offline) lines.emplace_back(dil::cevir("çevrimdışı"));
    if (device.parola_kayitli) lines.emplace_back(dil::cevir("Parola anahtar zincirinde kayıtlı"));
    return joined(lines, "\n");
}

std::optional<CardAction> card_action(const CardClicks& clicks) {
    if (clicks.menu_choice) return clicks.menu_choice;
    if (clicks.star) return CardAction::toggle_favorite;
    if (clicks.menu) return CardAction::edit;
    if (clicks.card) return CardAction::connect;
    return std::nullopt;
}

}  // namespace norvale::main_ui
