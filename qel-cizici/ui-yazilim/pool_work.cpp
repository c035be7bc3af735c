#include "qel-cizici/ui-yazilim/pool_work.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ui_yazilim {

void run_pieces(std::size_t pixels, std::size_t threshold, Pieces range,
                const std::function<void(std::size_t begin, std::size_t end)>& piece) {
    if (pixels < threshold) return piece(range.begin, range.end);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(range.begin, range.end, range.grain),
                      [&](const tbb::blocked_range<std::size_t>& part) { piece(part.begin(), part.end()); });
}

}  // namespace ui_yazilim
