#include "core/host/video_flow.hpp"

#include <algorithm>
#include <utility>

namespace norvale::host {

QualityBitrates quality_bitrates(proto::Quality quality) {
    switch (quality) {
        case proto::Quality::Speed: return {.start = 1'500'000, .minimum = 300'000, .maximum = 3'000'000};
        case proto::Quality::Balanced: return {.start = 5'000'000, .minimum = 600'000, .maximum = 15'000'000};
        case proto::Quality::High: return {.start = 12'000'000, .minimum = 1'500'000, .maximum = 50'000'000};
    }
    std::unreachable();  // the wire decoder admits only the three qualities
}

std::uint32_t clamp_frame_rate(std::uint32_t max_fps) { return std::clamp(max_fps, min_frame_rate, max_frame_rate); }

std::uint64_t in_flight(std::uint64_t sent, std::uint64_t acked) { return sent > acked ? sent - acked : 0; }

void note_frame_ack(VideoFlowState& flow, std::uint64_t frame) {
    const std::uint64_t target = std::min(frame, flow.sent_seq.load());
    std::uint64_t current = flow.acked_seq.load();
    while (current < target && !flow.acked_seq.compare_exchange_weak(current, target)) {
    }
}

}  // namespace norvale::host
