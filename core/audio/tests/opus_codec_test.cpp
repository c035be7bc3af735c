#include "core/audio/opus_codec.hpp"

#include <opus/opus.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace norvale::audio {
namespace {

using platform::SesKaynagi;

std::vector<float> tone_frame(std::uint8_t channels, std::size_t index) {
    std::vector<float> frame;
    for (std::size_t i = 0; i < 960; ++i) {
        const double t = static_cast<double>(index * 960 + i) / 48000.0;
        for (std::uint8_t c = 0; c < channels; ++c) {
            frame.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t)));
        }
    }
    return frame;
}

TEST(OpusCodec, BitratesAreClampedToTheCodecsRange) {
    auto encoder = AudioEncoder::create(2, SesKaynagi::System, 10000);
    ASSERT_TRUE(encoder.has_value());
    EXPECT_EQ(encoder->bitrate(), 16000);
    encoder->set_bitrate(200000);
    EXPECT_EQ(encoder->bitrate(), 128000);
    encoder->set_bitrate(64000);
    EXPECT_EQ(encoder->bitrate(), 64000);
}

TEST(OpusCodec, AFrameOfAnotherLengthIsRefused) {
    auto encoder = AudioEncoder::create(2, SesKaynagi::System, 64000);
    ASSERT_TRUE(encoder.has_value());
    const std::vector<float> frame(1919, 0.0F);
    const auto packet = encoder->encode(frame);
    ASSERT_FALSE(packet.has_value());
    EXPECT_EQ(packet.error().full_text(), "çerçeve boyu 1919 beklenmiyordu");
}

TEST(OpusCodec, ATonePassesAndALostPacketIsConcealed) {
    for (const auto& [channels, source] :
         {std::pair{std::uint8_t{2}, SesKaynagi::System}, std::pair{std::uint8_t{1}, SesKaynagi::Mic}}) {
        auto encoder = AudioEncoder::create(channels, source, 64000);
        auto decoder = AudioDecoder::create(channels);
        ASSERT_TRUE(encoder.has_value());
        ASSERT_TRUE(decoder);
        double energy = 0;
        for (std::size_t i = 0; i < 20; ++i) {
            const auto packet = encoder->encode(tone_frame(channels, i));
            ASSERT_TRUE(packet.has_value());
            EXPECT_LE(packet->size(), max_packet_bytes);
            const auto decoded = decoder->decode(*packet);
            ASSERT_EQ(decoded.size(), channels * 960U);
            if (i >= 10) {
                for (const float s : decoded) energy += static_cast<double>(s) * s;
            }
        }
        EXPECT_NEAR(std::sqrt(energy / (10 * channels * 960.0)), 0.5 / std::sqrt(2.0), 0.05);
        EXPECT_EQ(decoder->decode({}).size(), channels * 960U) << "an empty packet is a concealed loss";
    }
}

}  // namespace
}  // namespace norvale::audio
