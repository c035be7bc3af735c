#include "core/audio/audio_threads.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/audio/capture_framer.hpp"
#include "core/audio/channel_map.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/audio/sources.hpp"
#include "proto/streams.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;

constexpr auto frame_wait = 200ms;
constexpr auto idle_pause = 4ms;
// The decoder keeps at most this much sound queued: 100 ms per channel.
constexpr std::size_t queued_samples_per_channel = 4800;

void encode_thread(FrameReceiver frames, quic::Connection connection, std::uint8_t channels, SesKaynagi source,
                   std::shared_ptr<const std::atomic<std::uint32_t>> bitrate_target,
                   std::shared_ptr<const std::atomic<bool>> stop) {
    std::uint32_t applied = bitrate_target->load();
    auto encoder = AudioEncoder::create(channels, source, applied);
    if (!encoder) {
        log::warn(log_target, fmt::format("ses kodlayıcı: {}", encoder.error().full_text()));
        return;
    }
    std::uint32_t counter = 0;
    while (!stop->load()) {
        auto frame = frames.recv_for(frame_wait);
        if (!frame) {
            if (frame.error() == rt::RecvError::closed) std::this_thread::sleep_for(frame_wait);
            continue;
        }
        const std::uint32_t target = bitrate_target->load();
        if (target != applied) {
            encoder->set_bitrate(target);
            applied = target;
        }
        auto packet = encoder->encode(*frame);
        if (!packet) {
            log::debug(log_target, fmt::format("ses kodlanamadı: {}", packet.error().full_text()));
            continue;
        }
        ++counter;
        const proto::Bytes datagram =
            proto::encode_audio_datagram(static_cast<proto::AudioSource>(source), channels, counter, 0, *packet);
        (void)connection.send_datagram(datagram);  // a packet that cannot go is lost
    }
}

// One received source: its jitter buffer, its decoder and its last frame
// in the playback's channels.
struct DecodeTrack {
    SesKaynagi source;
    SourceTrack jitter;
    std::unique_ptr<AudioDecoder> decoder;
    std::vector<float> converted;
};

DecodeTrack& track_of(std::vector<DecodeTrack>& tracks, SesKaynagi source) {
    for (DecodeTrack& track : tracks) {
        if (track.source == source) return track;
    }
    return tracks.emplace_back(DecodeTrack{.source = source, .jitter = {}, .decoder = nullptr, .converted = {}});
}

void take(std::vector<DecodeTrack>& tracks, DecoderMessage message) {
    DecodeTrack& track = track_of(tracks, message.source);
    const std::uint8_t channels = std::clamp<std::uint8_t>(message.channels, 1, 2);
    if (!track.decoder || track.decoder->channels() != channels) track.decoder = AudioDecoder::create(channels);
    track.jitter.insert(message.sequence, std::move(message.packet));
}

// Decodes one frame (an empty packet is concealed) into the track's
// `converted` with `channels` channels; empty when it cannot be decoded.
std::span<const float> decode_frame(DecodeTrack& track, const Packet& packet, std::uint8_t channels) {
    track.converted.clear();
    if (!track.decoder) return {};
    const std::span<const float> decoded = track.decoder->decode(packet);
    const std::uint8_t from = track.decoder->channels();
    for (std::size_t at = 0; at + from <= decoded.size(); at += from) {
        const auto [first, second] = map_frame(decoded.subspan(at, from), channels);
        track.converted.push_back(first);
        if (channels == 2) track.converted.push_back(second);
    }
    return track.converted;
}

void decode_thread(rt::mpsc::Receiver<DecoderMessage> datagrams, std::shared_ptr<PlaybackBuffer> buffer,
                   std::shared_ptr<const std::atomic<bool>> stop) {
    const std::size_t level = queued_samples_per_channel * buffer->channels();
    std::vector<DecodeTrack> tracks;
    std::vector<std::span<const float>> pass;
    while (!stop->load()) {
        bool took = false;
        while (auto message = datagrams.try_recv()) {
            take(tracks, std::move(*message));
            took = true;
        }
        bool produced = false;
        // Each pass takes at most one frame per track and appends them
        // mixed, so sources are heard together and one source's frames one
        // after another.
        while (buffer->queued() < level) {
            pass.clear();
            bool gave = false;
            for (DecodeTrack& track : tracks) {
                if (std::optional<Packet> frame = track.jitter.next_frame()) {
                    gave = true;
                    pass.push_back(decode_frame(track, *frame, buffer->channels()));
                }
            }
            if (!gave) break;
            buffer->append_mixed(pass);
            produced = true;
        }
        if (took || produced) continue;
        // Idle: the next datagram wakes the thread at once; the pause only
        // bounds how late it sees room that the device made.
        auto message = datagrams.recv_for(idle_pause);
        if (message) {
            take(tracks, std::move(*message));
        } else if (message.error() == rt::RecvError::closed) {
            std::this_thread::sleep_for(idle_pause);
        }
    }
}

}  // namespace

AudioSendSide::AudioSendSide(std::shared_ptr<std::atomic<bool>> stop,
                             std::shared_ptr<std::atomic<std::uint32_t>> target, platform::SesTutamaci capture)
    : stop_(std::move(stop)), bitrate_target_(std::move(target)), capture_(std::move(capture)) {}

AudioSendSide::~AudioSendSide() { stop_->store(true); }  // the capture is released after this

Result<std::unique_ptr<AudioSendSide>> AudioSendSide::start(quic::Connection connection,
                                                            platform::AudioDevices& devices, SesKaynagi source) {
    const SourceSettings settings = source_settings(source);
    auto [frames_in, frames] = rt::mpsc::unbounded<Frame>();
    auto framer = std::make_shared<CaptureFramer>(make_capture_framer(std::move(frames_in), settings.channels));
    auto capture = devices.ses_yakalamayi_baslat(
        source,
        [framer = std::move(framer)](std::span<const float> samples, std::uint32_t rate, std::uint8_t channels) {
            feed_capture_samples(*framer, samples, rate, channels);
        });
    if (!capture) return std::unexpected(capture.error());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto target = std::make_shared<std::atomic<std::uint32_t>>(settings.initial_bitrate);
    auto started = try_start_detached_thread("norvale-ses-kodla", "ses kodlama iş parçacığı başlatılamadı",
                                             [frames = std::move(frames), connection = std::move(connection),
                                              channels = settings.channels, source, target, stop]() mutable {
                                                 encode_thread(std::move(frames), std::move(connection), channels,
                                                               source, std::move(target), std::move(stop));
                                             });
    if (!started) return std::unexpected(started.error());  // the capture is released with it
    return std::unique_ptr<AudioSendSide>(new AudioSendSide(std::move(stop), std::move(target), std::move(*capture)));
}

AudioReceiveSide::AudioReceiveSide(rt::mpsc::UnboundedSender<DecoderMessage> datagrams,
                                   std::shared_ptr<PlaybackBuffer> buffer, std::shared_ptr<std::atomic<bool>> stop,
                                   platform::SesTutamaci device)
    : datagrams_(std::move(datagrams)),
      buffer_(std::move(buffer)),
      stop_(std::move(stop)),
      device_(std::move(device)) {}

AudioReceiveSide::~AudioReceiveSide() { stop_->store(true); }  // the device is released after this

Result<std::unique_ptr<AudioReceiveSide>> AudioReceiveSide::start(platform::AudioDevices& devices) {
    auto buffer = std::make_shared<PlaybackBuffer>();
    auto playback = devices.ses_oynatmayi_baslat([buffer](std::span<float> out) { return buffer->fill(out); });
    if (!playback) return std::unexpected(playback.error());
    buffer->set_channels(playback->channels);
    auto [datagrams, received] = rt::mpsc::unbounded<DecoderMessage>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = try_start_detached_thread("norvale-ses-coz", "ses çözme iş parçacığı başlatılamadı",
                                             [received = std::move(received), buffer, stop]() mutable {
                                                 decode_thread(std::move(received), std::move(buffer), std::move(stop));
                                             });
    if (!started) return std::unexpected(started.error());  // the playback is released with it
    return std::unique_ptr<AudioReceiveSide>(
        new AudioReceiveSide(std::move(datagrams), std::move(buffer), std::move(stop), std::move(playback->handle)));
}

}  // namespace norvale::audio
