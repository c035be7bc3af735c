// Text helpers shared by every module: UTF-8 validation, lossy decoding and
// cutting, Unicode white-space trimming and Unicode lower-casing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norvale::text {

// True when `bytes` is well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, putting U+FFFD in place of each maximal ill-formed
// subsequence (the replacement practice of Unicode and WHATWG).
std::string decode_lossy(std::span<const std::uint8_t> bytes);
std::string decode_lossy(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence: well-formed UTF-8 stays well-formed when cut so.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `text` without leading and trailing characters of the Unicode White_Space
// property.
std::string_view trim_space(std::string_view text);

// True when `text` is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

// `text` with each character replaced by its full Unicode lower-case mapping
// (language-neutral; one character may become several). Valid UTF-8 in, out.
std::string to_lower(std::string_view text);

// Decodes the character starting at `text[at]` and advances `at` past it; an
// ill-formed sequence reads as U+FFFD and is skipped as `decode_lossy` does.
char32_t next_code_point(std::string_view text, std::size_t& at);
// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace norvale::text
