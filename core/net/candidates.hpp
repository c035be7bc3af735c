// Which peer addresses are worth a hole-punching attempt: both ends and the
// server apply the same rule to every candidate list.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

namespace norvale::net {

// At most this many candidates of one list are kept.
inline constexpr std::size_t max_candidates = 16;

// The first max_candidates distinct addresses of `candidates`, in order,
// without the unspecified address (0.0.0.0, ::), broadcast, multicast, or
// port 0.
std::vector<boost::asio::ip::udp::endpoint> filter_candidates(
    std::span<const boost::asio::ip::udp::endpoint> candidates);

}  // namespace norvale::net
