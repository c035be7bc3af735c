#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/session.hpp"
#include "proto/wire.hpp"

namespace norvale::proto {
namespace {

std::string text_of(DecodeFailure failure) { return std::string(decode_failure_text(failure)); }

// Decodes `bytes` as T and expects either `value` or the failure's text.
template <class T>
struct DecodeCase {
    Bytes bytes;
    std::optional<T> value;
    DecodeFailure failure = DecodeFailure::UnexpectedEnd;
};

template <class T>
void check_decodes(const std::vector<DecodeCase<T>>& cases) {
    for (const auto& c : cases) {
        const Result<T> decoded = decode<T>(c.bytes);
        const std::string where = ::testing::PrintToString(c.bytes);
        if (c.value) {
            ASSERT_TRUE(decoded.has_value()) << where << ": " << decoded.error().full_text();
            EXPECT_EQ(*decoded, *c.value) << where;
        } else {
            ASSERT_FALSE(decoded.has_value()) << where;
            EXPECT_EQ(decoded.error().full_text(), text_of(c.failure)) << where;
        }
    }
}

TEST(VarintTest, U16Limits) {
    check_decodes<std::uint16_t>({
        {{0x00}, 0},
        {{0x80, 0x00}, 0},
        {{0xFF, 0xFF, 0x03}, 0xFFFF},
        {{0x80, 0x80, 0x00}, 0},
        {{0x80, 0x80, 0x04}, std::nullopt, DecodeFailure::BadVarint},
        {{0xFF, 0xFF, 0x83}, std::nullopt, DecodeFailure::BadVarint},
        {{0xFF, 0xFF}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
}

TEST(VarintTest, U32Limits) {
    check_decodes<std::uint32_t>({
        {{0x80, 0x00}, 0},
        {{0x7F}, 127},
        {{0x80, 0x01}, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF},
        {{0x80, 0x80, 0x80, 0x80, 0x00}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, std::nullopt, DecodeFailure::BadVarint},
        {{0x80, 0x80, 0x80, 0x80, 0x8F}, std::nullopt, DecodeFailure::BadVarint},
        {{0x80}, std::nullopt, DecodeFailure::UnexpectedEnd},
        {{}, std::nullopt, DecodeFailure::UnexpectedEnd},
        {{0x05, 0xFF, 0xFF}, 5},  // bytes after the value are not read
    });
}

TEST(VarintTest, U64Limits) {
    check_decodes<std::uint64_t>({
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0xFFFFFFFFFFFFFFFF},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, std::nullopt, DecodeFailure::BadVarint},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, std::nullopt, DecodeFailure::BadVarint},
    });
}

TEST(VarintTest, EncoderWritesTheShortestForm) {
    const std::vector<std::pair<std::uint64_t, Bytes>> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& [value, bytes] : cases) EXPECT_EQ(encode(value), bytes) << value;
    EXPECT_EQ(encode(std::uint16_t{65535}), (Bytes{0xFF, 0xFF, 0x03}));
}

TEST(ScalarTest, BooleansAndOptionalTags) {
    check_decodes<bool>({
        {{0x00}, false},
        {{0x01}, true},
        {{0x02}, std::nullopt, DecodeFailure::BadBool},
        {{}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
    check_decodes<std::optional<std::uint32_t>>({
        {{0x00}, std::optional<std::uint32_t>{}},
        {{0x01, 0x05}, std::optional<std::uint32_t>{5}},
        {{0x02, 0x05}, std::nullopt, DecodeFailure::BadOptionTag},
        {{0x01}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
}

TEST(ScalarTest, FloatsTravelAsTheirLittleEndianBytes) {
    EXPECT_EQ(encode(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    check_decodes<float>({
        {{0x00, 0x00, 0x80, 0x3F}, 1.0f},
        {{0x00, 0x00, 0x80}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
}

TEST(TextTest, LengthIsCheckedBeforeCopyingAndBytesMustBeUtf8) {
    check_decodes<std::string>({
        {{0x00}, std::string()},
        {{0x02, 0xC3, 0xBC}, std::string("ü")},
        {{0x03, 'a', 'b'}, std::nullopt, DecodeFailure::UnexpectedEnd},
        {{0x02, 0xC3, 0x28}, std::nullopt, DecodeFailure::BadUtf8},
        {{0x02, 0xC0, 0x80}, std::nullopt, DecodeFailure::BadUtf8},  // overlong NUL
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
    check_decodes<Bytes>({
        {{0x02, 0x00, 0xFF}, Bytes{0x00, 0xFF}},
        {{0x05, 0x00}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
}

TEST(ListTest, HostileCountsReserveNothing) {
    // One billion announced (LEB128 80 94 EB DC 03) in a 100-byte payload.
    Bytes payload = {0x80, 0x94, 0xEB, 0xDC, 0x03};
    payload.resize(100, 0x00);
    check_decodes<std::vector<std::string>>({
        {payload, std::nullopt, DecodeFailure::UnexpectedEnd},
        {{0x02, 0x01, 'a', 0x00}, std::vector<std::string>{"a", ""}},
        {{0x02, 0x01, 'a'}, std::nullopt, DecodeFailure::UnexpectedEnd},
    });
    EXPECT_EQ(wire::reserve_hint(1'000'000'000, 95, sizeof(std::string)), 0u);
    EXPECT_EQ(wire::reserve_hint(10, 95, sizeof(std::string)), 10u);
    EXPECT_EQ(wire::reserve_hint(90, 95, 1), 90u);
    // Never more than 1 MiB worth of elements ahead.
    EXPECT_EQ(wire::reserve_hint(4'000'000, 5'000'000, 32), (1u << 20) / 32);
    EXPECT_EQ(wire::reserve_hint(4'000'000, 5'000'000, 1), 1u << 20);
}

TEST(EnumTest, IndexesAtOrAboveTheCountFail) {
    check_decodes<Quality>({
        {{0x02}, Quality::High},
        {{0x03}, std::nullopt, DecodeFailure::UnknownVariant},
        {{0x82, 0x00}, Quality::High},  // a longer form of 2
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, std::nullopt, DecodeFailure::BadVarint},
    });
}

TEST(FrameTest, EncodedFrameCarriesTheBigEndianLength) {
    const Result<Bytes> frame = encode_frame(std::string(300, 'x'));
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->size(), 4u + 2u + 300u);
    EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 6), (Bytes{0x00, 0x00, 0x01, 0x2E, 0xAC, 0x02}));
}

}  // namespace
}  // namespace norvale::proto
