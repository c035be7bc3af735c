// The process's file descriptors as a resource the network must not use up:
// a reserve kept for the host's own files (known devices, the session log,
// the display connection) and the start-up raise of the soft limit.
#pragma once

#include <cstddef>
#include <optional>

namespace norvale::host {

// Descriptors that stay free for the host's own work: a preparation or a
// handshake that would leave fewer is refused.
inline constexpr std::size_t descriptor_reserve = 64;

// How many more descriptors this process may open: the soft RLIMIT_NOFILE
// less those open now (/proc/self/fd); nothing when either cannot be read.
std::optional<std::size_t> free_descriptors();

// Whether work that opens descriptors may start: more than the reserve is
// free, or the count cannot be had (then the system's own limit decides).
bool descriptors_to_spare();

// Raises the soft RLIMIT_NOFILE to the hard limit; a failure leaves it as
// it was.
void raise_descriptor_limit();

}  // namespace norvale::host
