// The sound of one session connection in both directions: this computer's
// system sound and microphone sent as Opus datagrams, the peer's datagrams
// played on the default output, and each outgoing bitrate adapted to the
// connection. Host and viewer use it alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "core/audio/audio_threads.hpp"
#include "core/audio/bitrate.hpp"
#include "core/platform/audio.hpp"
#include "quic/connection.hpp"

namespace norvale::audio {

// Whether a connection whose largest datagram is `max_datagram` can carry
// audio: it must exist and exceed 255 bytes.
bool datagrams_carry_audio(std::optional<std::size_t> max_datagram);

struct AudioSending {
    bool system_sound = false;
    bool microphone = false;
};

class SessionAudio : public std::enable_shared_from_this<SessionAudio> {
public:
    // Playback enabled, volume 1.0, nothing sent.
    static std::shared_ptr<SessionAudio> create(quic::Connection connection,
                                                std::shared_ptr<platform::AudioDevices> devices);

    // Switch one source's sending. On starts it unless it runs (this may
    // wait up to 5 s for the device: call from a blocking job); fails with
    // "Bu bağlantıda ses taşınamıyor" (translated) or the capture's error.
    // Off never fails.
    Result<void> set_system_audio_send(bool on) { return set_send(SesKaynagi::System, on); }
    Result<void> set_microphone_send(bool on) { return set_send(SesKaynagi::Mic, on); }
    AudioSending session_audio_state() const;

    // One bitrate step for every source being sent; every 400 ms.
    void adapt_audio_bitrate();

    // Every datagram of the connection, in arrival order; true when it is an
    // audio datagram, played or not. Never blocks; the first while no
    // playback is open starts one opening and is dropped. A playback that
    // cannot open, its threads included, switches playback off.
    bool on_audio_datagram(std::span<const std::uint8_t> datagram);

    // Clamped to 0 .. 1.5 and heard at once.
    void set_audio_volume(float volume);
    float volume() const { return volume_.load(); }
    // Off releases the playback; on lets the next datagram open it again.
    void set_audio_playback(bool on);
    bool playback_open() const;

private:
    struct SendSlot {
        mutable std::mutex mutex;
        std::unique_ptr<AudioSendSide> side;
        std::mutex control_mutex;  // taken after `mutex`
        AudioBitrateControl control;
    };

    SessionAudio(quic::Connection connection, std::shared_ptr<platform::AudioDevices> devices);
    SendSlot& slot(SesKaynagi source) { return source == SesKaynagi::System ? system_ : microphone_; }
    Result<void> set_send(SesKaynagi source, bool on);
    void step_bitrate(SendSlot& slot, std::uint64_t lost, Clock::duration rtt, Clock::time_point now);
    // The body of the thread "norvale-ses-ac".
    void open_playback();
    // A playback that could not open, its thread included: told to the log,
    // and no more datagrams are played until playback is switched on again.
    void playback_failed(const Error& failure);

    const quic::Connection connection_;
    const std::shared_ptr<platform::AudioDevices> devices_;
    mutable std::mutex receive_mutex_;
    std::unique_ptr<AudioReceiveSide> receive_;
    SendSlot system_;
    SendSlot microphone_;
    std::atomic<float> volume_{1.0F};
    std::atomic<bool> playback_enabled_{true};
    std::atomic<bool> opening_{false};
};

}  // namespace norvale::audio
