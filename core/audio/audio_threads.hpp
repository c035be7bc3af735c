// The threads that carry a session's sound: an encoder per sending source,
// which sends each Opus packet as a datagram, and a decoder per open
// playback, which orders, decodes, conceals and mixes what arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "core/audio/playback_buffer.hpp"
#include "core/audio/source_track.hpp"
#include "core/platform/audio.hpp"
#include "quic/connection.hpp"
#include "rt/mpsc.hpp"

namespace norvale::audio {

using platform::SesKaynagi;

// One received audio datagram for the decoder.
struct DecoderMessage {
    SesKaynagi source = SesKaynagi::System;
    std::uint8_t channels = 0;
    std::uint32_t sequence = 0;
    Packet packet;  // possibly empty
};

// One source being captured, encoded and sent. Releasing it stops the
// capture at once and the encoder thread within 200 ms.
class AudioSendSide {
public:
    // Starts the capture and the thread "norvale-ses-kodla" sending on
    // `connection`; the capture's error when it cannot start, and "ses
    // kodlama iş parçacığı başlatılamadı: {}" with the system's text, the
    // capture released, when the system refuses the thread.
    static Result<std::unique_ptr<AudioSendSide>> start(quic::Connection connection, platform::AudioDevices& devices,
                                                        SesKaynagi source);
    ~AudioSendSide();
    AudioSendSide(const AudioSendSide&) = delete;
    AudioSendSide& operator=(const AudioSendSide&) = delete;

    // Read by the encoder for every frame.
    void set_bitrate_target(std::uint32_t bitrate) { bitrate_target_->store(bitrate); }

private:
    AudioSendSide(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<std::uint32_t>> target,
                  platform::SesTutamaci capture);
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<std::uint32_t>> bitrate_target_;
    platform::SesTutamaci capture_;
};

// An open playback: the default output device fed from a PlaybackBuffer by
// the thread "norvale-ses-coz". Releasing it stops both.
class AudioReceiveSide {
public:
    // The playback's error when it cannot start, and "ses çözme iş parçacığı
    // başlatılamadı: {}" with the system's text, the playback released, when
    // the system refuses the thread.
    static Result<std::unique_ptr<AudioReceiveSide>> start(platform::AudioDevices& devices);
    ~AudioReceiveSide();
    AudioReceiveSide(const AudioReceiveSide&) = delete;
    AudioReceiveSide& operator=(const AudioReceiveSide&) = delete;

    // Never blocks.
    void deliver(DecoderMessage message) { datagrams_.send(std::move(message)); }
    PlaybackBuffer& buffer() { return *buffer_; }

private:
    AudioReceiveSide(rt::mpsc::UnboundedSender<DecoderMessage> datagrams, std::shared_ptr<PlaybackBuffer> buffer,
                     std::shared_ptr<std::atomic<bool>> stop, platform::SesTutamaci device);
    rt::mpsc::UnboundedSender<DecoderMessage> datagrams_;
    std::shared_ptr<PlaybackBuffer> buffer_;
    std::shared_ptr<std::atomic<bool>> stop_;
    platform::SesTutamaci device_;
};

}  // namespace norvale::audio
