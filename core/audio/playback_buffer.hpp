// The decoded sound waiting for the playback device: filled and mixed by the
// decoder thread, emptied from the front by the device's delivery thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace norvale::audio {

class PlaybackBuffer {
public:
    // Samples at 48000 Hz, interleaved for channels() (1 or 2).
    std::uint8_t channels() const { return channels_.load(); }
    // From the device's answer: 0 counts as 1, above 2 as 2.
    void set_channels(std::uint8_t device_channels);
    // Clamped to 0 .. 1.5; heard from the next fill on.
    void set_volume(float volume);

    std::size_t queued() const;
    // Appends one frame of each source at once, mixed: sample i of the
    // appended part is clamp(sum of the frames' samples i, -1, 1), a shorter
    // frame adding nothing past its end. It goes right after what is queued
    // at that moment, whatever the device took meanwhile, so that a pass of
    // the decoder never leaves silence before its frames.
    void append_mixed(std::span<const std::span<const float>> frames);
    // The device's fill: the queued samples from the front times the volume,
    // silence for what the queue lacks; how many came from the queue.
    std::size_t fill(std::span<float> out);

private:
    mutable std::mutex mutex_;
    std::deque<float> queue_;
    float volume_ = 1.0F;
    std::atomic<std::uint8_t> channels_{2};
};

}  // namespace norvale::audio
