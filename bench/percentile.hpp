// The benchmarks' percentiles of a sample: the nearest rank.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace norvale::bench {

// The value at fraction `p` (0 .. 1) of the sorted sample, rank rounded to
// the nearest; 0 for an empty sample.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

}  // namespace norvale::bench
