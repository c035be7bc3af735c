#include "proto/streams.hpp"

#include "base/big_endian.hpp"

namespace norvale::proto {
namespace {

constexpr std::uint8_t audio_kind = 1;

}  // namespace

Bytes encode_audio_datagram(AudioSource source, std::uint8_t channels, std::uint32_t sequence, std::uint32_t reserved,
                            std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(audio_header_length + payload.size());
    out.resize(audio_header_length);
    out[0] = audio_kind;
    out[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(source) + 1);
    out[2] = channels;
    big_endian::store32(std::span(out).subspan<3, 4>(), sequence);
    big_endian::store32(std::span(out).subspan<7, 4>(), reserved);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<AudioDatagram> decode_audio_datagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < audio_header_length || datagram[0] != audio_kind) return std::nullopt;
    const std::uint8_t source = datagram[1];
    const std::uint8_t channels = datagram[2];
    if (source < 1 || source > 2 || channels < 1 || channels > 2) return std::nullopt;
    return AudioDatagram{
        .source = static_cast<AudioSource>(source - 1),
        .channels = channels,
        .sequence = big_endian::load32(datagram.subspan<3, 4>()),
        .reserved = big_endian::load32(datagram.subspan<7, 4>()),
        .payload = datagram.subspan(audio_header_length),
    };
}

}  // namespace norvale::proto
