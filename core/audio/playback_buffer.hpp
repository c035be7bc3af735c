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
    // Adds `samples` onto the queue from `offset`: a queued sample becomes
    // clamp(old + new, -1, 1), positions past the end are appended as they
    // are (a gap before them is silence).
    void mix_at(std::size_t offset, std::span<const float> samples);
    // The device's fill: the queued samples from the front times the volume,
    // silence for what the queue lacks.
    void fill(std::span<float> out);

private:
    mutable std::mutex mutex_;
    std::deque<float> queue_;
    float volume_ = 1.0F;
    std::atomic<std::uint8_t> channels_{2};
};

}  // namespace norvale::audio
