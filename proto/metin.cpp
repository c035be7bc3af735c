#include "proto/metin.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "base/text.hpp"

namespace norvale::proto {
namespace {

constexpr char32_t combining_dot_above = 0x0307;

// Appends the full lower-case mapping of `cp` (U+0100 and above) without any
// combining dot above. One character in isolation, so no context rule applies.
void append_unicode_lower(std::string& out, char32_t cp) {
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(cp));
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) {
        text::append_utf8(out, cp);
        return;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 mapped = 0;
        U16_NEXT_UNSAFE(lower, i, mapped);
        if (static_cast<char32_t>(mapped) != combining_dot_above) text::append_utf8(out, static_cast<char32_t>(mapped));
    }
}

void append_turkish_lower(std::string& out, char32_t cp) {
    if (cp == U'I') {
        text::append_utf8(out, U'\u0131');
    } else if (cp == U'\u0130') {
        out += 'i';
    } else if (cp == combining_dot_above) {
        // dropped wherever it stands
    } else if (cp >= U'A' && cp <= U'Z') {
        out += static_cast<char>(cp + 0x20);
    } else if (cp < 0xC0) {
        text::append_utf8(out, cp);
    } else if (cp <= 0xDE) {
        text::append_utf8(out, cp == 0xD7 ? cp : cp + 0x20);
    } else if (cp <= 0xFF) {
        text::append_utf8(out, cp);
    } else {
        append_unicode_lower(out, cp);
    }
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_refused_part(std::string_view part) {
    if (part == "..") return true;
    for (std::size_t at = 0; at < part.size();) {
        const char32_t cp = text::next_code_point(part, at);
        if (cp == U':' || is_control(cp)) return true;
    }
    return false;
}

}  // namespace

std::string turkce_kucuk_harf(std::string_view input) {
    std::string lossy;
    if (!text::is_valid_utf8(input)) {
        lossy = text::decode_lossy(input);
        input = lossy;
    }
    std::string out;
    out.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) append_turkish_lower(out, text::next_code_point(input, at));
    return out;
}

std::string yalniz_rakamlar(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

std::string cihaz_id_bicimle(std::string_view text) {
    const std::string digits = yalniz_rakamlar(text);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

std::string kisa_parmak_izi(std::span<const std::uint8_t> bytes) {
    constexpr char hex[] = "0123456789ABCDEF";
    const std::size_t count = std::min<std::size_t>(bytes.size(), 8);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && i % 2 == 0) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

std::optional<std::vector<std::string>> guvenli_yol_parcalari(std::string_view path) {
    if (!text::is_valid_utf8(path)) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", begin), path.size());
        const std::string_view part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".") {
            if (is_refused_part(part)) return std::nullopt;
            parts.emplace_back(part);
        }
        begin = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::string_view platform_name(Platform os) {
    switch (os) {
        case Platform::MacOs: return "macOS";
        case Platform::Windows: return "Windows";
        case Platform::Linux: return "Linux";
        case Platform::Other: break;
    }
    return "Diğer";
}

}  // namespace norvale::proto
