// What each sound source sends: its channels, bitrates and Opus use.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/platform/audio.hpp"

namespace norvale::audio {

using platform::SesKaynagi;

struct SourceSettings {
    std::uint8_t channels = 0;
    std::uint32_t initial_bitrate = 0;  // bit/s
    std::uint32_t maximum_bitrate = 0;  // bit/s
};

inline constexpr std::uint32_t minimum_bitrate = 16000;  // bit/s, for every source

// The system sound goes in stereo at 64 to 128 kbit/s, the microphone in
// mono at 32 to 64 kbit/s.
constexpr SourceSettings source_settings(SesKaynagi source) {
    return source == SesKaynagi::System ? SourceSettings{2, 64000, 128000} : SourceSettings{1, 32000, 64000};
}

// Session audio's records in the log.
inline constexpr std::string_view log_target = "norvale_core::audio";

// Every frame holds 20 ms at this rate.
inline constexpr std::uint32_t sample_rate = 48000;
inline constexpr std::size_t frame_samples_per_channel = 960;

}  // namespace norvale::audio
