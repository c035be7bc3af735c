#include "proto/session.hpp"

#include <algorithm>

namespace norvale::proto {

std::optional<std::uint32_t> negotiated_protocol(std::uint32_t announced) {
    if (announced == 0) return std::nullopt;
    return std::min(announced, protocol_version);
}

Quality quality_from_setting(std::string_view setting) {
    if (setting == "speed") return Quality::Speed;
    if (setting == "quality") return Quality::High;
    return Quality::Balanced;
}

}  // namespace norvale::proto
