#include "core/audio/capture_framer.hpp"

#include <algorithm>
#include <utility>

#include "core/audio/channel_map.hpp"
#include "core/audio/sources.hpp"

namespace norvale::audio {

namespace {
// Room for two stereo frames.
constexpr std::size_t pending_room = 3840;
}  // namespace

CaptureFramer make_capture_framer(FrameSender frames, std::uint8_t channels) {
    CaptureFramer framer{.frames = std::move(frames),
                         .pending = {},
                         .phase = 0.0,
                         .previous = {},
                         .source_rate = sample_rate,
                         .have_previous = false,
                         .source_channels = channels,
                         .target_channels = channels};
    framer.pending.reserve(pending_room);
    return framer;
}

void feed_capture_samples(CaptureFramer& framer, std::span<const float> samples, std::uint32_t rate,
                          std::uint8_t channels) {
    const std::uint32_t source_rate = std::max<std::uint32_t>(rate, 1);
    const std::uint8_t source_channels = std::max<std::uint8_t>(channels, 1);
    if (source_rate != framer.source_rate || source_channels != framer.source_channels) {
        framer.source_rate = source_rate;
        framer.source_channels = source_channels;
        framer.have_previous = false;
        framer.phase = 0.0;
        framer.pending.clear();
    }
    const std::size_t device_frames = samples.size() / source_channels;
    const std::uint8_t target = framer.target_channels;
    const std::size_t frame_length = target * frame_samples_per_channel;
    const double step = source_rate / static_cast<double>(sample_rate);
    for (std::size_t i = 0; i < device_frames; ++i) {
        const auto [a, b] = map_frame(samples.subspan(i * source_channels, source_channels), target);
        if (source_rate == sample_rate) {
            framer.pending.push_back(a);
            if (target == 2) framer.pending.push_back(b);
        } else {
            if (!framer.have_previous) {
                framer.previous = {a, b};
                framer.have_previous = true;
            }
            const auto [prev_a, prev_b] = framer.previous;
            while (framer.phase < 1.0) {
                const auto p = static_cast<float>(framer.phase);
                framer.pending.push_back(prev_a + (a - prev_a) * p);
                if (target == 2) framer.pending.push_back(prev_b + (b - prev_b) * p);
                framer.phase += step;
            }
            framer.phase -= 1.0;
            framer.previous = {a, b};
        }
        while (framer.pending.size() >= frame_length) {
            const auto frame_end = framer.pending.begin() + static_cast<std::ptrdiff_t>(frame_length);
            framer.frames.send(Frame(framer.pending.begin(), frame_end));
            framer.pending.erase(framer.pending.begin(), frame_end);
        }
    }
}

}  // namespace norvale::audio
