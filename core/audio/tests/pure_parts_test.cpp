// The plain parts of session audio, from the cases their rules name.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/bitrate.hpp"
#include "core/audio/capture_framer.hpp"
#include "core/audio/playback_buffer.hpp"
#include "core/audio/session_audio.hpp"
#include "core/audio/source_track.hpp"
#include "core/audio/sources.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;

// Feeds `samples` in one buffer and returns every frame the framer made.
std::vector<Frame> frames_of(std::uint8_t target, std::span<const float> samples, std::uint32_t rate,
                             std::uint8_t channels) {
    auto [sender, receiver] = rt::mpsc::unbounded<Frame>();
    CaptureFramer framer = make_capture_framer(std::move(sender), target);
    feed_capture_samples(framer, samples, rate, channels);
    std::vector<Frame> frames;
    while (auto frame = receiver.try_recv()) frames.push_back(std::move(*frame));
    return frames;
}

// Device frame i carries i/1000 in its first channel, then 1, 2, … added.
std::vector<float> ramp(std::size_t device_frames, std::uint8_t channels) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < device_frames; ++i) {
        for (std::uint8_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(i) / 1000.0F + c);
    }
    return samples;
}

TEST(CaptureFramer, ChannelsMapToTheSessionsCount) {
    const struct Case {
        const char* name;
        std::uint8_t device_channels;
        std::uint8_t target;
        std::vector<float> first_pair;  // output samples of device frame 1
    } cases[] = {
        {"stereo as system sound", 2, 2, {0.001F, 1.001F}},
        {"stereo as microphone: the average", 2, 1, {(0.001F + 1.001F) / 2}},
        {"six channels as system sound: the first two", 6, 2, {0.001F, 1.001F}},
        {"mono as system sound: both channels", 1, 2, {0.001F, 0.001F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = frames_of(c.target, ramp(960, c.device_channels), 48000, c.device_channels);
        ASSERT_EQ(frames.size(), 1U);
        ASSERT_EQ(frames[0].size(), c.target * 960U);
        for (std::size_t i = 0; i < c.first_pair.size(); ++i) EXPECT_EQ(frames[0][c.target + i], c.first_pair[i]);
    }
}

TEST(CaptureFramer, At48kHzFramesAreTheDeviceSamplesInOrder) {
    const auto samples = ramp(960 * 2 + 5, 2);
    const auto frames = frames_of(2, samples, 48000, 2);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), samples.begin()));
    EXPECT_TRUE(std::equal(frames[1].begin(), frames[1].end(), samples.begin() + 1920));
    EXPECT_TRUE(frames_of(2, ramp(959, 2), 48000, 2).empty()) << "the first frame needs 960 device frames";
}

TEST(CaptureFramer, At44100HzTheFirstDeviceFrameGivesTwoSamplesThenInterpolates) {
    const auto samples = ramp(1100, 1);
    const auto frames = frames_of(1, samples, 44100, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0][0], samples[0]);
    EXPECT_EQ(frames[0][1], samples[0]);
    EXPECT_EQ(frames[0][2], samples[0] + (samples[1] - samples[0]) * static_cast<float>(0.91875 * 2 - 1));
    EXPECT_NEAR(frames[0][2], samples[0] + (samples[1] - samples[0]) * 0.8375F, 1e-7);
}

TEST(CaptureFramer, At96kHzEveryOtherDeviceFrameAfterTheFirstTwo) {
    const auto samples = ramp(1930, 1);
    const auto frames = frames_of(1, samples, 96000, 1);
    ASSERT_FALSE(frames.empty());
    const std::size_t expected[] = {0, 1, 3, 5, 7, 9};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(frames[0][i], samples[expected[i]]) << i;
}

TEST(CaptureFramer, TrailingPartsAreIgnoredAndAChangeDropsThePartialFrame) {
    auto [sender, receiver] = rt::mpsc::unbounded<Frame>();
    CaptureFramer framer = make_capture_framer(std::move(sender), 2);
    const auto first = ramp(900, 2);
    feed_capture_samples(framer, first, 48000, 2);
    EXPECT_EQ(framer.pending.size(), 1800U);
    const float odd[] = {0.5F, 0.5F, 0.5F};  // one whole stereo frame and a spare sample
    feed_capture_samples(framer, odd, 48000, 2);
    EXPECT_EQ(framer.pending.size(), 1802U);
    const float short_buffer[] = {0.25F};  // no whole frame, but a new channel count
    feed_capture_samples(framer, short_buffer, 48000, 3);
    EXPECT_TRUE(framer.pending.empty());
    feed_capture_samples(framer, ramp(800, 2), 44100, 2);  // 871 frames at 48 kHz
    EXPECT_FALSE(receiver.try_recv().has_value()) << "nothing of the 900 frames before the change survives";
}

TEST(CaptureFramer, FramesAreDroppedOnceTheEncoderIsGone) {
    auto [sender, receiver] = rt::mpsc::unbounded<Frame>();
    CaptureFramer framer = make_capture_framer(std::move(sender), 2);
    { const auto gone = std::move(receiver); }
    feed_capture_samples(framer, ramp(3000, 2), 48000, 2);
    EXPECT_LT(framer.pending.size(), 1920U);
}

// Drains a track: 'c' for a concealed loss, else the packet's first byte.
std::vector<int> drain(SourceTrack& track) {
    std::vector<int> given;
    while (auto frame = track.next_frame()) given.push_back(frame->empty() ? 'c' : (*frame)[0]);
    return given;
}

void put(SourceTrack& track, std::uint32_t sequence, std::uint8_t marker) { track.insert(sequence, {marker}); }

TEST(SourceTrack, StartsOnTheThirdPacketAtTheSmallest) {
    SourceTrack track;
    put(track, 12, 12);
    put(track, 10, 10);
    EXPECT_FALSE(track.next_frame().has_value());
    put(track, 11, 11);
    EXPECT_EQ(drain(track), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(track.next(), 13U);
}

TEST(SourceTrack, ShortGapsAreConcealedAndLongOnesSkipped) {
    const struct Case {
        const char* name;
        std::vector<std::uint32_t> stored;  // after next has reached 5
        std::vector<int> given;
        std::uint32_t next_after;
    } cases[] = {
        {"two missing", {7, 8, 9}, {'c', 'c', 7, 8, 9}, 10},
        {"five missing", {10}, {'c', 'c', 'c', 'c', 'c', 10}, 11},
        {"six missing: skipped", {11}, {11}, 12},
        {"only 20", {20}, {20}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceTrack track;
        for (std::uint32_t s = 2; s <= 4; ++s) put(track, s, static_cast<std::uint8_t>(s));
        ASSERT_EQ(drain(track), (std::vector<int>{2, 3, 4}));
        for (const std::uint32_t s : c.stored) put(track, s, static_cast<std::uint8_t>(s));
        EXPECT_EQ(drain(track), c.given);
        EXPECT_EQ(track.next(), c.next_after);
    }
}

TEST(SourceTrack, LatePacketsAreDroppedAndRepeatsReplace) {
    SourceTrack track;
    for (std::uint32_t s = 2; s <= 4; ++s) put(track, s, static_cast<std::uint8_t>(s));
    drain(track);
    put(track, 20, 20);
    drain(track);
    put(track, 4, 4);
    EXPECT_EQ(track.stored(), 0U) << "below next";
    put(track, 21, 1);
    put(track, 21, 2);
    track.insert(22, {});  // an empty packet is kept like any other
    EXPECT_EQ(drain(track), (std::vector<int>{2, 'c'}));
}

TEST(SourceTrack, APeerCannotMakeATrackHoldMore) {
    SourceTrack track;
    for (std::uint32_t s = 100; s < 100 + 10 * SourceTrack::max_stored; s += 10) put(track, s, 1);
    put(track, 5000, 1);
    EXPECT_EQ(track.stored(), SourceTrack::max_stored);
}

TEST(PlaybackBuffer, MixingAddsWithClampingAndAppendsRightAfterTheQueue) {
    PlaybackBuffer buffer;
    const float first[] = {0.5F, 0.5F};
    const float second[] = {0.7F, -0.2F, 0.3F};
    const std::span<const float> together[] = {first, second};
    buffer.append_mixed(together);
    const float later[] = {0.25F, -1.5F};
    const std::span<const float> alone[] = {later};
    std::vector<float> taken(2, 9.0F);
    EXPECT_EQ(buffer.fill(taken), 2U);  // the device takes some before the next frame
    buffer.append_mixed(alone);
    std::vector<float> out(5, 9.0F);
    EXPECT_EQ(buffer.fill(out), 3U) << "the rest is silence for want of sound";
    EXPECT_EQ(taken, (std::vector<float>{1.0F, 0.3F}));
    EXPECT_EQ(out, (std::vector<float>{0.3F, 0.25F, -1.0F, 0.0F, 0.0F}));
    EXPECT_EQ(buffer.queued(), 0U);
}

TEST(PlaybackBuffer, VolumeScalesFromTheFrontAndChannelsAreOneOrTwo) {
    PlaybackBuffer buffer;
    buffer.set_volume(2.0F);
    const float samples[] = {0.8F, -0.4F, 0.2F};
    const std::span<const float> frames[] = {samples};
    buffer.append_mixed(frames);
    std::vector<float> out(2);
    buffer.fill(out);
    EXPECT_FLOAT_EQ(out[0], 1.2F) << "above 1.0: the device clamps it";
    EXPECT_FLOAT_EQ(out[1], -0.6F);
    EXPECT_EQ(buffer.queued(), 1U);
    for (const auto& [device, kept] : {std::pair{0, 1}, {1, 1}, {2, 2}, {6, 2}}) {
        buffer.set_channels(static_cast<std::uint8_t>(device));
        EXPECT_EQ(buffer.channels(), kept) << device;
    }
}

TEST(AudioBitrate, SteadyLossesFallToTheFloor) {
    const Clock::time_point start{};
    AudioBitrateControl control = make_bitrate_control(64000, 128000, start);
    std::vector<std::uint32_t> seen;
    for (std::uint64_t step = 1; step <= 8; ++step) {
        seen.push_back(next_audio_bitrate(control, step, 20ms, start + step * 400ms));
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{51200, 40960, 32768, 26214, 20971, 16776, 16000, 16000}));
}

TEST(AudioBitrate, ACalmConnectionClimbsToEachSourcesMaximum) {
    const struct Case {
        SesKaynagi source;
        std::vector<std::uint32_t> climb;
    } cases[] = {
        {SesKaynagi::System, {20000, 25000, 31250, 39062, 48827, 61033, 76291, 95363, 119203, 128000, 128000}},
        {SesKaynagi::Mic, {20000, 25000, 31250, 39062, 48827, 61033, 64000, 64000}},
    };
    for (const Case& c : cases) {
        Clock::time_point now{};
        AudioBitrateControl control = make_bitrate_control(16000, source_settings(c.source).maximum_bitrate, now);
        std::vector<std::uint32_t> seen;
        for (std::size_t i = 0; i < c.climb.size(); ++i) {
            now += 2100ms;
            seen.push_back(next_audio_bitrate(control, 0, 20ms, now));
        }
        EXPECT_EQ(seen, c.climb);
    }
}

TEST(AudioBitrate, TheDelayRuleTheFirstStepAndABackwardClock) {
    const Clock::time_point start = Clock::time_point{} + 10s;
    AudioBitrateControl control = make_bitrate_control(64000, 128000, start);
    EXPECT_EQ(next_audio_bitrate(control, 0, 20ms, start + 400ms), 64000U) << "the first estimate is the smallest";
    EXPECT_EQ(next_audio_bitrate(control, 0, 100ms, start + 800ms), 64000U);
    EXPECT_EQ(next_audio_bitrate(control, 0, 101ms, start + 1200ms), 51200U);
    EXPECT_EQ(next_audio_bitrate(control, 0, 20ms, start - 5s), 51200U) << "an earlier clock is no time";

    AudioBitrateControl lossy = make_bitrate_control(64000, 128000, start);
    EXPECT_EQ(next_audio_bitrate(lossy, 3, 20ms, start + 400ms), 51200U) << "losses before the first step count";
}

TEST(SessionAudioRules, AudioNeedsDatagramsAbove255Bytes) {
    EXPECT_FALSE(datagrams_carry_audio(std::nullopt));
    EXPECT_FALSE(datagrams_carry_audio(255));
    EXPECT_TRUE(datagrams_carry_audio(256));
    EXPECT_TRUE(datagrams_carry_audio(1200));
}

}  // namespace
}  // namespace norvale::audio
