// Small pure text helpers that both ends and the windows must agree on:
// Turkish lower-casing, device-ID digits and grouping, the short fingerprint,
// the splitting of a peer-supplied relative path into safe parts, and the
// name a platform is shown by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/session.hpp"

namespace norvale::proto {

// Lower case under Turkish rules: "I" → "ı", "İ" → "i", U+0307 dropped,
// U+00C0–U+00DE (but ×) shifted by 0x20, everything from U+0100 by its full
// Unicode lower-case mapping. Depends on no locale setting; ill-formed UTF-8
// is read as its lossy decoding.
std::string turkce_kucuk_harf(std::string_view text);

// Only the ASCII digits of `text`, in order.
std::string yalniz_rakamlar(std::string_view text);

// The ASCII digits grouped by three from the left, joined by one blank
// ("123 456 789"; "1234" gives "123 4").
std::string cihaz_id_bicimle(std::string_view text);

// The first eight bytes as upper-case hex, in hyphen-joined groups of two
// bytes ("0001-0203-0405-0607").
std::string kisa_parmak_izi(std::span<const std::uint8_t> bytes);

// The parts of a relative path received from a peer, split at "/" and "\",
// without empty and "." parts; nothing when a part is "..", holds ":" or a
// control character (U+0000–U+001F, U+007F–U+009F), when the text is not
// UTF-8, or when no part is left.
std::optional<std::vector<std::string>> guvenli_yol_parcalari(std::string_view path);

// The name shown for `os`, the same in every language: "macOS", "Windows",
// "Linux", and "Diğer" for any other.
std::string_view platform_name(Platform os);

}  // namespace norvale::proto
