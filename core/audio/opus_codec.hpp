// Opus at 48000 Hz in 20-ms frames: the encoder of a send side with the
// session's settings, and the decoder of a received source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/platform/audio.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace norvale::audio {

// The largest packet a frame becomes.
inline constexpr std::size_t max_packet_bytes = 1500;

class AudioEncoder {
public:
    // For 1 or 2 channels, the system sound as music and the microphone as
    // voice; complexity 5, 5 % expected loss and in-band FEC. Fails with
    // "Opus kodlayıcı kurulamadı: {}".
    static Result<AudioEncoder> create(std::uint8_t channels, platform::SesKaynagi source, std::uint32_t bitrate);

    // Clamped to 16000 .. 128000 bit/s.
    void set_bitrate(std::uint32_t bitrate);
    std::int32_t bitrate() const;
    // One frame of channels × 960 samples; the packet lives in the encoder
    // until the next call. Fails with "çerçeve boyu {} beklenmiyordu" or
    // "Opus kodlama hatası: {}".
    Result<std::span<const std::uint8_t>> encode(std::span<const float> frame);

private:
    struct Free {
        void operator()(OpusEncoder* encoder) const;
    };
    AudioEncoder(std::unique_ptr<OpusEncoder, Free> encoder, std::uint8_t channels);
    std::unique_ptr<OpusEncoder, Free> encoder_;
    std::uint8_t channels_;
    std::vector<std::uint8_t> packet_;
};

class AudioDecoder {
public:
    // Nothing when Opus refuses.
    static std::unique_ptr<AudioDecoder> create(std::uint8_t channels);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    std::uint8_t channels() const { return channels_; }
    // One frame from `packet`, or one concealed frame for an empty packet:
    // interleaved samples living in the decoder until the next call; empty
    // when Opus refuses the packet.
    std::span<const float> decode(std::span<const std::uint8_t> packet);

private:
    AudioDecoder(OpusDecoder* decoder, std::uint8_t channels);
    OpusDecoder* decoder_;
    std::uint8_t channels_;
    std::vector<float> samples_;
};

}  // namespace norvale::audio
