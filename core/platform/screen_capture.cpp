#include "core/platform/screen_capture.hpp"

#include <algorithm>
#include <cstring>

#include "base/thread.hpp"

namespace norvale::platform {

std::vector<RowSpan> merged_row_spans(std::vector<RowSpan> spans, std::size_t max_spans) {
    std::erase_if(spans, [](RowSpan s) { return s.end <= s.begin; });
    std::sort(spans.begin(), spans.end(), [](RowSpan a, RowSpan b) { return a.begin < b.begin; });
    std::vector<RowSpan> merged;
    for (const RowSpan s : spans) {
        if (!merged.empty() && s.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, s.end);
        } else {
            merged.push_back(s);
        }
    }
    if (merged.size() > max_spans) merged = {{merged.front().begin, merged.back().end}};
    return merged;
}

void copy_changed_rows(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::size_t row_bytes,
                       RowSpan rows, std::vector<RowSpan>& changed) {
    const std::size_t needed = std::size_t{rows.end} * row_bytes;
    if (rows.end < rows.begin || from.size() < needed || to.size() < needed) {
        fatal("copy_changed_rows: rows beyond the pictures");
    }
    for (std::uint32_t row = rows.begin; row < rows.end; ++row) {
        const std::size_t at = std::size_t{row} * row_bytes;
        if (std::memcmp(from.data() + at, to.data() + at, row_bytes) == 0) continue;
        std::memcpy(to.data() + at, from.data() + at, row_bytes);
        if (!changed.empty() && changed.back().end == row) {
            changed.back().end = row + 1;
        } else {
            changed.push_back({row, row + 1});
        }
    }
}

}  // namespace norvale::platform
