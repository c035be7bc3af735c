#include "app/update/version.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"

namespace norvale::update {
namespace {

constexpr std::size_t compared_parts = 3;

std::uint64_t read_part(std::string_view part) {
    std::uint64_t value = 0;
    const auto* end = part.data() + part.size();
    const auto [stop, problem] = std::from_chars(part.data(), end, value);
    // Unsigned from_chars takes no sign; a part must be digits to its end.
    if (problem != std::errc{} || stop != end) return 0;
    return value;
}

std::vector<std::uint64_t> padded(std::string_view text) {
    auto parts = parse_version(text);
    parts.resize(compared_parts, 0);
    return parts;
}

}  // namespace

std::string_view bare_version(std::string_view text) {
    text = text::trim_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    return text;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    std::string_view rest = bare_version(text);
    std::vector<std::uint64_t> parts;
    while (parts.size() < compared_parts) {
        const std::size_t cut = rest.find_first_of(".-+");
        parts.push_back(read_part(rest.substr(0, cut)));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

bool is_newer(std::string_view offered, std::string_view own) {
    const auto a = padded(offered);
    const auto b = padded(own);
    return std::ranges::lexicographical_compare(b, a);
}

}  // namespace norvale::update
