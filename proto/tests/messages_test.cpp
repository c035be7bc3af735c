#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/codec.hpp"
#include "proto/tests/golden.hpp"
#include "proto/tests/sample.hpp"

namespace norvale::proto {
namespace {

template <class T, class Decode>
void check_goldens(const std::vector<golden::Golden<T>>& goldens, Decode decode) {
    for (const auto& g : goldens) {
        EXPECT_EQ(encode_message(g.value), g.bytes) << g.name;
        const Result<T> decoded = decode(g.bytes);
        ASSERT_TRUE(decoded.has_value()) << g.name << ": " << decoded.error().full_text();
        EXPECT_TRUE(*decoded == g.value) << g.name;
    }
}

TEST(GoldenTest, ViewerMessages) { check_goldens(golden::viewer_msgs(), decode_viewer_msg); }
TEST(GoldenTest, HostMessages) { check_goldens(golden::host_msgs(), decode_host_msg); }
TEST(GoldenTest, ClientMessages) { check_goldens(golden::client_msgs(), decode_client_msg); }
TEST(GoldenTest, ServerMessages) { check_goldens(golden::server_msgs(), decode_server_msg); }
TEST(GoldenTest, StreamRecords) {
    check_goldens(golden::clipboard_file_lists(), decode_clipboard_file_list);
    check_goldens(golden::device_proofs(), decode_device_proof);
    check_goldens(golden::video_headers(), decode_video_header);
    check_goldens(golden::belge_icerikleri(), erisim_belgesi_coz);
}

template <class V, class Decode>
void check_round_trips(Decode decode) {
    testing::for_each_alternative<V>([&](const V& value) {
        const Result<V> decoded = decode(encode_message(value));
        ASSERT_TRUE(decoded.has_value()) << "variant " << value.index() << ": " << decoded.error().full_text();
        EXPECT_TRUE(*decoded == value) << "variant " << value.index();
    });
}

TEST(RoundTripTest, EveryVariantOfEveryFamily) {
    check_round_trips<ViewerMsg>(decode_viewer_msg);
    check_round_trips<HostMsg>(decode_host_msg);
    check_round_trips<ClientMsg>(decode_client_msg);
    check_round_trips<ServerMsg>(decode_server_msg);
}

TEST(RoundTripTest, NestedEnumerationsInEveryVariant) {
    // One message per variant of each nested enumeration with fields.
    for (unsigned seed = 0; seed < 12; ++seed) {
        const ViewerMsg input_msg = viewer_msg::Input{testing::sample<InputEvent>(seed)};
        const ViewerMsg file_op = viewer_msg::FileOp{seed, testing::sample<FileOpKind>(seed)};
        const ServerMsg peers = testing::sample<server_msg::PeerCandidates>(seed);
        for (const ViewerMsg& message : {input_msg, file_op}) {
            EXPECT_EQ(decode_viewer_msg(encode_message(message)).value(), message) << seed;
        }
        EXPECT_EQ(decode_server_msg(encode_message(peers)).value(), peers) << seed;
    }
}

struct FailureCase {
    const char* name;
    Bytes bytes;
    DecodeFailure failure;
};

template <class Decode>
void check_failures(const std::vector<FailureCase>& cases, Decode decode) {
    for (const auto& c : cases) {
        const auto decoded = decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().full_text(), decode_failure_text(c.failure)) << c.name;
    }
}

TEST(FailureTest, ViewerMessages) {
    check_failures(
        {
            {"empty payload", {}, DecodeFailure::UnexpectedEnd},
            {"index 18", {0x12}, DecodeFailure::UnknownVariant},
            {"platform 4", {0x00, 0x06, 0x00, 0x04, 0x01}, DecodeFailure::UnknownVariant},
            {"auth start 2", {0x00, 0x06, 0x00, 0x01, 0x02}, DecodeFailure::UnknownVariant},
            {"viewer name not UTF-8", {0x00, 0x06, 0x01, 0xFF, 0x01, 0x01}, DecodeFailure::BadUtf8},
            {"quality 3", {0x02, 0x00, 0x3C, 0x03, 0x00, 0x00}, DecodeFailure::UnknownVariant},
            {"cursor flag 2", {0x02, 0x00, 0x3C, 0x01, 0x00, 0x02}, DecodeFailure::BadBool},
            {"input event 6", {0x04, 0x06}, DecodeFailure::UnknownVariant},
            {"button 5", {0x04, 0x01, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeFailure::UnknownVariant},
            {"key 101", {0x04, 0x03, 0x65, 0x01}, DecodeFailure::UnknownVariant},
            {"pointer cut short", {0x04, 0x00, 0x00, 0x00, 0x80}, DecodeFailure::UnexpectedEnd},
            {"system action 3", {0x08, 0x03}, DecodeFailure::UnknownVariant},
            {"audio flag 2", {0x0E, 0x02, 0x00}, DecodeFailure::BadBool},
            {"file operation 3", {0x10, 0x01, 0x03}, DecodeFailure::UnknownVariant},
        },
        decode_viewer_msg);
}

TEST(FailureTest, HostMessages) {
    check_failures(
        {
            {"index 16", {0x10}, DecodeFailure::UnknownVariant},
            {"confirmation tag 2", {0x02, 0x02}, DecodeFailure::BadOptionTag},
            {"display list cut short", {0x02, 0x00, 0x00, 0x01, 0x02, 0x00}, DecodeFailure::UnexpectedEnd},
            {"permissions cut short", {0x0C, 0x01, 0x01, 0x01}, DecodeFailure::UnexpectedEnd},
            {"writable byte 2", {0x0E, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02}, DecodeFailure::BadBool},
        },
        decode_host_msg);
}

TEST(FailureTest, RendezvousMessages) {
    check_failures(
        {{"index 12", {0x0C}, DecodeFailure::UnknownVariant},
         {"address kind 2", {0x02, 0x01, 0x01, 0x02}, DecodeFailure::UnknownVariant},
         {"port above 16 bits", {0x02, 0x01, 0x01, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0x04}, DecodeFailure::BadVarint}},
        decode_client_msg);
    check_failures(
        {
            {"index 14", {0x0E}, DecodeFailure::UnknownVariant},
            {"role 3", {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, DecodeFailure::UnknownVariant},
            {"sign-in method 2",
             {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00},
             DecodeFailure::UnknownVariant},
            {"document tag 2", {0x0A, 0x02}, DecodeFailure::BadOptionTag},
            {"public address tag 2", {0x05, 0x01, 0x02}, DecodeFailure::BadOptionTag},
        },
        decode_server_msg);
}

TEST(FailureTest, StreamRecords) {
    check_failures({{"kind 2", {0x01, 0x02, 0x00, 0x00}, DecodeFailure::UnknownVariant},
                    {"folder byte 2", {0x01, 0x00, 0x00, 0x01, 0x01, 'a', 0x00, 0x02}, DecodeFailure::BadBool}},
                   decode_clipboard_file_list);
    check_failures({{"codec 1", {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, DecodeFailure::UnknownVariant},
                    {"no codec", {0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, DecodeFailure::UnexpectedEnd}},
                   decode_video_header);
    check_failures({{"name not UTF-8", {0x00, 0x00, 0x01, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeFailure::BadUtf8},
                    {"perms cut short", {0x00, 0x00, 0x00, 0x01}, DecodeFailure::UnexpectedEnd}},
                   decode_device_proof);
}

TEST(MessageTest, TrailingBytesAfterAMessageAreIgnored) {
    EXPECT_EQ(decode_viewer_msg(Bytes{0x0B, 0xFF, 0xFF}).value(), ViewerMsg{viewer_msg::Goodbye{}});
    EXPECT_EQ(decode_host_msg(Bytes{0x07, 0x05, 0x12}).value(), HostMsg{host_msg::Pong{5}});
}

TEST(MessageTest, ServerKeyIsTrimmedAndAbsentWhenBlank) {
    EXPECT_EQ(server_key_field(""), std::nullopt);
    EXPECT_EQ(server_key_field(" \t\u3000"), std::nullopt);
    EXPECT_EQ(server_key_field("  k1 "), std::optional<std::string>("k1"));
    const ClientMsg blank_key = client_msg::Register{"1", "", server_key_field("   "), "", "", 6};
    EXPECT_EQ(encode_message(blank_key), (Bytes{0x00, 0x01, '1', 0x00, 0x00, 0x00, 0x00, 0x06}));
}

TEST(MessageTest, ProtocolNumbers) {
    EXPECT_EQ(negotiated_protocol(0), std::nullopt);
    EXPECT_EQ(negotiated_protocol(2), 2u);
    EXPECT_EQ(negotiated_protocol(6), 6u);
    EXPECT_EQ(negotiated_protocol(9), 6u);
    EXPECT_EQ(quality_from_setting("speed"), Quality::Speed);
    EXPECT_EQ(quality_from_setting("quality"), Quality::High);
    EXPECT_EQ(quality_from_setting("balanced"), Quality::Balanced);
    EXPECT_EQ(quality_from_setting("Speed"), Quality::Balanced);
}

}  // namespace
}  // namespace norvale::proto
