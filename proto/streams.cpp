#include "proto/streams.hpp"

namespace norvale::proto {
namespace {

constexpr std::uint8_t audio_kind = 1;

void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_be32(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

}  // namespace

Bytes encode_audio_datagram(AudioSource source, std::uint8_t channels, std::uint32_t sequence,
                            std::uint32_t reserved, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(audio_header_length + payload.size());
    out.push_back(audio_kind);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(source) + 1));
    out.push_back(channels);
    put_be32(out, sequence);
    put_be32(out, reserved);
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
        .sequence = get_be32(datagram.subspan(3, 4)),
        .reserved = get_be32(datagram.subspan(7, 4)),
        .payload = datagram.subspan(audio_header_length),
    };
}

}  // namespace norvale::proto
