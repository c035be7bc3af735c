// The overlay's side of its input: the lines the main process writes to its
// standard input, read into the state it shows, on a thread of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "app/overlay/durum.hpp"

namespace norvale::overlay {

// A longer line is skipped up to its line feed: no state is that long, and a
// writer that never sends a line feed must not grow the overlay without end.
inline constexpr std::size_t max_line_bytes = 1 << 20;

// What the reader thread hands to the window.
struct OverlayShared {
    std::mutex lock;
    Durum durum;         // the last valid line read
    bool ended = false;  // the input has ended or failed
};

// Reads `fd` line by line until its end, a read error or a line that is not
// UTF-8. Each valid state replaces `shared.durum`; a line that is not a valid
// state is skipped silently. `repaint` is called, with no lock held, after
// each new state and once after `ended` is set.
void read_state_lines(int fd, OverlayShared& shared, const std::function<void()>& repaint);

}  // namespace norvale::overlay
