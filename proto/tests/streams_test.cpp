#include <gtest/gtest.h>

#include "proto/streams.hpp"

namespace norvale::proto {
namespace {

TEST(AudioDatagramTest, HeaderLayout) {
    const Bytes payload = {0xAA, 0xBB};
    EXPECT_EQ(encode_audio_datagram(AudioSource::Microphone, 1, 0x01020304, 0, payload),
              (Bytes{0x01, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB}));
    const Bytes datagram = {0x01, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F};
    const auto read = decode_audio_datagram(datagram);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->source, AudioSource::SystemSound);
    EXPECT_EQ(read->channels, 2);
    EXPECT_EQ(read->sequence, 256u);
    EXPECT_EQ(read->reserved, 0xFFFFFFFEu);
    EXPECT_EQ(Bytes(read->payload.begin(), read->payload.end()), Bytes{0x7F});
}

TEST(AudioDatagramTest, HeaderAloneHasAnEmptyPayload) {
    const Bytes datagram = {0x01, 0x02, 0x01, 0, 0, 0, 1, 0, 0, 0, 0};
    const auto read = decode_audio_datagram(datagram);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->payload.empty());
    EXPECT_EQ(read->source, AudioSource::Microphone);
}

TEST(AudioDatagramTest, RefusedDatagrams) {
    const Bytes refused[] = {
        {0x01, 0x01, 0x01, 0, 0, 0, 1, 0, 0, 0},     // 10 bytes
        {0x01, 0x01, 0x00, 0, 0, 0, 1, 0, 0, 0, 0},  // no channels
        {0x01, 0x01, 0x03, 0, 0, 0, 1, 0, 0, 0, 0},  // three channels
        {0x01, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0},  // source byte 0
        {0x01, 0x03, 0x01, 0, 0, 0, 1, 0, 0, 0, 0},  // source byte 3
        {0x02, 0x01, 0x01, 0, 0, 0, 1, 0, 0, 0, 0},  // another datagram kind
        {},
    };
    for (const Bytes& datagram : refused) EXPECT_FALSE(decode_audio_datagram(datagram).has_value());
}

}  // namespace
}  // namespace norvale::proto
