#include "core/audio/session_audio.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/audio/sources.hpp"
#include "core/dil/dil.hpp"
#include "proto/streams.hpp"

namespace norvale::audio {

namespace {
constexpr std::size_t smallest_audio_datagram = 256;

float clamped_volume(float volume) { return std::clamp(volume, 0.0F, 1.5F); }
}  // namespace

bool datagrams_carry_audio(std::optional<std::size_t> max_datagram) {
    return max_datagram && *max_datagram >= smallest_audio_datagram;
}

SessionAudio::SessionAudio(quic::Connection connection, std::shared_ptr<platform::AudioDevices> devices)
    : connection_(std::move(connection)), devices_(std::move(devices)) {
    const Clock::time_point now = Clock::now();
    for (const SesKaynagi source : {SesKaynagi::System, SesKaynagi::Mic}) {
        const SourceSettings settings = source_settings(source);
        slot(source).control = make_bitrate_control(settings.initial_bitrate, settings.maximum_bitrate, now);
    }
}

std::shared_ptr<SessionAudio> SessionAudio::create(quic::Connection connection,
                                                   std::shared_ptr<platform::AudioDevices> devices) {
    return std::shared_ptr<SessionAudio>(new SessionAudio(std::move(connection), std::move(devices)));
}

Result<void> SessionAudio::set_send(SesKaynagi source, bool on) {
    SendSlot& sending = slot(source);
    if (!on) {
        std::unique_ptr<AudioSendSide> released;
        {
            const std::lock_guard lock(sending.mutex);
            released = std::move(sending.side);
        }
        return {};
    }
    {
        const std::lock_guard lock(sending.mutex);
        if (sending.side) return {};
    }
    if (!datagrams_carry_audio(connection_.max_datagram_size())) {
        return fail(std::string(dil::cevir("Bu bağlantıda ses taşınamıyor")));
    }
    auto started = AudioSendSide::start(connection_, *devices_, source);
    if (!started) return std::unexpected(started.error());
    std::unique_ptr<AudioSendSide> replaced;
    {
        const std::lock_guard lock(sending.mutex);
        replaced = std::exchange(sending.side, std::move(*started));
    }
    return {};
}

AudioSending SessionAudio::session_audio_state() const {
    const auto present = [](const SendSlot& sending) {
        const std::lock_guard lock(sending.mutex);
        return sending.side != nullptr;
    };
    return {.system_sound = present(system_), .microphone = present(microphone_)};
}

void SessionAudio::step_bitrate(SendSlot& sending, std::uint64_t lost, Clock::duration rtt, Clock::time_point now) {
    const std::lock_guard lock(sending.mutex);
    if (!sending.side) return;
    const std::lock_guard control_lock(sending.control_mutex);
    sending.side->set_bitrate_target(next_audio_bitrate(sending.control, lost, rtt, now));
}

void SessionAudio::adapt_audio_bitrate() {
    const quic::ConnectionStats stats = connection_.stats();
    const Clock::time_point now = Clock::now();
    const auto rtt = std::chrono::duration_cast<Clock::duration>(stats.rtt);
    step_bitrate(system_, stats.lost_packets, rtt, now);
    step_bitrate(microphone_, stats.lost_packets, rtt, now);
}

bool SessionAudio::on_audio_datagram(std::span<const std::uint8_t> datagram) {
    const std::optional<proto::AudioDatagram> audio = proto::decode_audio_datagram(datagram);
    if (!audio) return false;
    if (!playback_enabled_.load()) return true;
    {
        const std::lock_guard lock(receive_mutex_);
        if (receive_) {
            receive_->deliver(DecoderMessage{.source = static_cast<SesKaynagi>(audio->source),
                                             .channels = audio->channels,
                                             .sequence = audio->sequence,
                                             .packet = Packet(audio->payload.begin(), audio->payload.end())});
            return true;
        }
    }
    if (!opening_.exchange(true)) {
        auto started = try_start_detached_thread("norvale-ses-ac", "ses açma iş parçacığı başlatılamadı",
                                                 [self = shared_from_this()] { self->open_playback(); });
        if (!started) playback_failed(started.error());
    }
    return true;
}

void SessionAudio::open_playback() {
    auto opened = AudioReceiveSide::start(*devices_);
    if (!opened) {
        playback_failed(opened.error());
        return;
    }
    (*opened)->buffer().set_volume(volume_.load());
    {
        std::unique_ptr<AudioReceiveSide> replaced;
        const std::lock_guard lock(receive_mutex_);
        // Playback switched off while this one opened: it is not kept.
        if (playback_enabled_.load()) replaced = std::exchange(receive_, std::move(*opened));
    }
    opening_.store(false);
}

void SessionAudio::playback_failed(const Error& failure) {
    log::warn(log_target, fmt::format("ses çıkışı açılamadı: {}", failure.full_text()));
    playback_enabled_.store(false);
    opening_.store(false);
}

void SessionAudio::set_audio_volume(float volume) {
    const float clamped = clamped_volume(volume);
    volume_.store(clamped);
    const std::lock_guard lock(receive_mutex_);
    if (receive_) receive_->buffer().set_volume(clamped);
}

void SessionAudio::set_audio_playback(bool on) {
    playback_enabled_.store(on);
    if (on) return;
    std::unique_ptr<AudioReceiveSide> released;
    const std::lock_guard lock(receive_mutex_);
    released = std::move(receive_);
}

bool SessionAudio::playback_open() const {
    const std::lock_guard lock(receive_mutex_);
    return receive_ != nullptr;
}

}  // namespace norvale::audio
