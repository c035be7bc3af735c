#include "core/config/targets.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "proto/metin.hpp"

namespace norvale::config {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ConnectTarget parse_target(std::string_view typed) {
    const bool id_characters =
        std::all_of(typed.begin(), typed.end(), [](char c) { return is_ascii_digit(c) || c == ' ' || c == '-'; });
    if (std::string digits = proto::yalniz_rakamlar(typed); id_characters && digits.size() == 9) {
        return {ConnectTarget::Kind::id, std::move(digits)};
    }
    const std::string valid = text::is_valid_utf8(typed) ? std::string(typed) : text::decode_lossy(typed);
    return {ConnectTarget::Kind::address, std::string(text::trim_space(valid))};
}

std::string target_display_text(const ConnectTarget& target) {
    if (target.kind == ConnectTarget::Kind::address) return target.text;
    return proto::cihaz_id_bicimle(target.text);
}

SavedDevice* kayitli_cihazi_bul(std::vector<SavedDevice>& devices, std::string_view target) {
    const std::string wanted = normalize_target(target);
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const SavedDevice& d) { return normalize_target(d.target) == wanted; });
    return it == devices.end() ? nullptr : &*it;
}

}  // namespace norvale::config
