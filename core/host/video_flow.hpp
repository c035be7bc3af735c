// The shared flow-control record of one host video stream and the rules every
// party applies to it: bitrates by quality, the frame-rate range, frames in
// flight and the viewer's acknowledgements.
#pragma once

#include <atomic>
#include <cstdint>

#include "proto/session.hpp"

namespace norvale::host {

// Shared by the video start, the frame sender, the rate timer, the capture
// thread and the receive loop. Each field is its own atomic; no reader relies
// on an order between fields, and a value one update old is always fine.
struct VideoFlowState {
    explicit VideoFlowState(std::uint32_t start_bitrate) : bitrate(start_bitrate) {}

    std::atomic<std::uint64_t> sent_seq{0};          // the last frame number handed to the stream
    std::atomic<std::uint64_t> acked_seq{0};         // the highest frame number the viewer handled
    std::atomic<std::uint32_t> bitrate;              // bit/s the encoder should aim at
    std::atomic<std::uint32_t> in_flight_limit{4};   // unacknowledged frames that count as congested
    std::atomic<std::uint32_t> congestion_count{0};  // times the capture thread became congested
    std::atomic<bool> stop{false};                   // a newer stream or the session's end took over
    std::atomic<bool> keyframe_request{true};        // so the first picture of a stream is a key frame
};

// Bitrates in bit/s; minimum ≤ start ≤ maximum.
struct QualityBitrates {
    std::uint32_t start = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    bool operator==(const QualityBitrates&) const = default;
};

// The bitrates of one video quality.
QualityBitrates quality_bitrates(proto::Quality quality);

inline constexpr std::uint32_t min_frame_rate = 5;
inline constexpr std::uint32_t max_frame_rate = 120;

// The viewer's frame-rate wish limited to min_frame_rate..max_frame_rate.
std::uint32_t clamp_frame_rate(std::uint32_t max_fps);

// Frames sent but not yet acknowledged; 0 when `acked` is the larger.
std::uint64_t in_flight(std::uint64_t sent, std::uint64_t acked);

// Raises `acked_seq` to `frame` when that is higher, never lowering it. An
// acknowledgement can only be for a frame already sent, so a number above
// `sent_seq` (one left over from an earlier stream) raises it only to
// `sent_seq`: such an ack must not silence congestion control for the frames
// that follow.
void note_frame_ack(VideoFlowState& flow, std::uint64_t frame);

}  // namespace norvale::host
