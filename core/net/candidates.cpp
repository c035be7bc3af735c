#include "core/net/candidates.hpp"

#include <algorithm>

namespace norvale::net {
namespace {

bool can_be_reached(const boost::asio::ip::udp::endpoint& candidate) {
    const auto address = candidate.address();
    if (candidate.port() == 0 || address.is_unspecified() || address.is_multicast()) return false;
    return !address.is_v4() || address.to_v4() != boost::asio::ip::address_v4::broadcast();
}

}  // namespace

std::vector<boost::asio::ip::udp::endpoint> filter_candidates(
    std::span<const boost::asio::ip::udp::endpoint> candidates) {
    std::vector<boost::asio::ip::udp::endpoint> kept;
    for (const auto& candidate : candidates) {
        if (kept.size() == max_candidates) break;
        if (can_be_reached(candidate) && std::ranges::find(kept, candidate) == kept.end()) kept.push_back(candidate);
    }
    return kept;
}

}  // namespace norvale::net
