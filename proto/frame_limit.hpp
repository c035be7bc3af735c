// The largest frame payload a reader accepts, and the failure for a longer one.
#pragma once

#include <cstdint>

#include "base/error.hpp"

namespace norvale::proto {

// A frame is a 4-byte big-endian payload length, then the payload.
inline constexpr std::uint32_t max_frame_length = 0x4000000;  // 64 MiB

// "çerçeve çok büyük: {}" with the announced length.
Error frame_too_large(std::uint64_t length);

}  // namespace norvale::proto
