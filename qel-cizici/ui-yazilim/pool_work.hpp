// Which painting work goes to the oneTBB pool. Waking the pool's workers
// costs more than compositing a few hundred thousand pixels, and woken
// workers spin on for a while before they sleep again, so a step that
// touches few pixels (every step of a small window's frame, a blinking
// cursor in a large one) runs on the painting thread alone. Where a step
// runs never changes what it paints: its pieces write disjoint pixels.
#pragma once

#include <cstddef>
#include <functional>

namespace ui_yazilim {

// Pixels a step must touch before it is spread over the pool.
inline constexpr std::size_t pool_pixels = std::size_t{1} << 18;

// Preparing one mesh index (copy, scale, winding, key) costs about as much
// as compositing this many pixels.
inline constexpr std::size_t pixels_per_index = 4;

struct Pieces {
    std::size_t begin;
    std::size_t end;
    // The pool splits no piece below this many items.
    std::size_t grain = 1;
};

// `piece(begin, end)` over the range: on the pool when the step touches
// `pixels` of at least `threshold`, else once over all of it on this thread.
void run_pieces(std::size_t pixels, std::size_t threshold, Pieces range,
                const std::function<void(std::size_t begin, std::size_t end)>& piece);

}  // namespace ui_yazilim
