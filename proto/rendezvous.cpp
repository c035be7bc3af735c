#include "proto/rendezvous.hpp"

#include "base/text.hpp"

namespace norvale::proto {

std::optional<std::string> server_key_field(std::string_view key) {
    const std::string_view trimmed = text::trim_space(key);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace norvale::proto
