#include "core/audio/opus_codec.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/audio/sources.hpp"

namespace norvale::audio {

namespace {
constexpr std::int32_t complexity = 5;
constexpr std::int32_t expected_loss_percent = 5;
constexpr std::uint32_t largest_bitrate = 128000;

std::int32_t clamped_bitrate(std::uint32_t bitrate) {
    return static_cast<std::int32_t>(std::clamp(bitrate, minimum_bitrate, largest_bitrate));
}
}  // namespace

void AudioEncoder::Free::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }

AudioEncoder::AudioEncoder(std::unique_ptr<OpusEncoder, Free> encoder, std::uint8_t channels)
    : encoder_(std::move(encoder)), channels_(channels), packet_(max_packet_bytes, 0) {}

Result<AudioEncoder> AudioEncoder::create(std::uint8_t channels, platform::SesKaynagi source, std::uint32_t bitrate) {
    const int application = source == platform::SesKaynagi::System ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP;
    int status = OPUS_OK;
    std::unique_ptr<OpusEncoder, Free> encoder(
        opus_encoder_create(static_cast<opus_int32>(sample_rate), channels, application, &status));
    if (status != OPUS_OK || !encoder) return fail(fmt::format("Opus kodlayıcı kurulamadı: {}", opus_strerror(status)));
    opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(clamped_bitrate(bitrate)));
    opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(expected_loss_percent));
    opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(1));
    return AudioEncoder(std::move(encoder), channels);
}

void AudioEncoder::set_bitrate(std::uint32_t bitrate) {
    opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(clamped_bitrate(bitrate)));
}

std::int32_t AudioEncoder::bitrate() const {
    opus_int32 value = 0;
    opus_encoder_ctl(encoder_.get(), OPUS_GET_BITRATE(&value));
    return value;
}

Result<std::span<const std::uint8_t>> AudioEncoder::encode(std::span<const float> frame) {
    if (frame.size() != channels_ * frame_samples_per_channel) {
        return fail(fmt::format("çerçeve boyu {} beklenmiyordu", frame.size()));
    }
    const opus_int32 length = opus_encode_float(encoder_.get(), frame.data(), frame_samples_per_channel, packet_.data(),
                                                static_cast<opus_int32>(packet_.size()));
    if (length < 0) return fail(fmt::format("Opus kodlama hatası: {}", opus_strerror(length)));
    return std::span<const std::uint8_t>(packet_.data(), static_cast<std::size_t>(length));
}

AudioDecoder::AudioDecoder(OpusDecoder* decoder, std::uint8_t channels)
    : decoder_(decoder), channels_(channels), samples_(channels * frame_samples_per_channel, 0.0F) {}

AudioDecoder::~AudioDecoder() { opus_decoder_destroy(decoder_); }

std::unique_ptr<AudioDecoder> AudioDecoder::create(std::uint8_t channels) {
    int status = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(static_cast<opus_int32>(sample_rate), channels, &status);
    if (status != OPUS_OK || decoder == nullptr) return nullptr;
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(decoder, channels));
}

std::span<const float> AudioDecoder::decode(std::span<const std::uint8_t> packet) {
    const int produced =
        opus_decode_float(decoder_, packet.empty() ? nullptr : packet.data(), static_cast<opus_int32>(packet.size()),
                          samples_.data(), frame_samples_per_channel, 0);
    if (produced < 0) return {};
    const std::size_t count = std::min(static_cast<std::size_t>(produced) * channels_, samples_.size());
    return std::span<const float>(samples_).first(count - count % channels_);
}

}  // namespace norvale::audio
