#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "proto/frame.hpp"
#include "proto/tests/golden.hpp"
#include "proto/tests/memory_stream.hpp"
#include "proto/tests/sample.hpp"
#include "tests/support/run_coroutine.hpp"

namespace norvale::proto {
namespace {

using norvale::testing::run_coroutine;
using testing::MemoryStream;

Bytes with_length(std::uint32_t length, Bytes payload) {
    Bytes frame(4 + payload.size());
    for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

TEST(FrameIoTest, LargestAcceptedLength) {
    MemoryStream stream(with_length(0x4000000, Bytes(0x4000000, 0x00)));
    const Result<Bytes> payload = run_coroutine(read_frame(stream));
    ASSERT_TRUE(payload.has_value()) << payload.error().full_text();
    EXPECT_EQ(payload->size(), 0x4000000u);
}

TEST(FrameIoTest, LongerLengthIsRefusedWithoutReadingThePayload) {
    MemoryStream stream(with_length(0x4000001, Bytes(16, 0x0B)));
    const Result<ViewerMsg> message = run_coroutine(read_viewer_msg(stream));
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().full_text(), "çerçeve çok büyük: 67108865");
    EXPECT_EQ(stream.read_position(), 4u);
}

TEST(FrameIoTest, AReaderHeldToAShorterLimitRefusesLongerFrames) {
    Bytes payload(100, 0x00);
    payload[0] = 0x04;  // KeepAlive, then bytes the decoder skips
    MemoryStream fits(with_length(100, payload));
    EXPECT_EQ(run_coroutine(read_client_msg(fits, 100)).value(), ClientMsg{client_msg::KeepAlive{}});

    payload.push_back(0x00);
    MemoryStream longer(with_length(101, payload));
    const Result<ClientMsg> refused = run_coroutine(read_client_msg(longer, 100));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "çerçeve çok büyük: 101");
    EXPECT_EQ(longer.read_position(), 4u);
}

TEST(FrameIoTest, EmptyPayloadIsAnUnexpectedEnd) {
    MemoryStream stream(with_length(0, {}));
    const Result<HostMsg> message = run_coroutine(read_host_msg(stream));
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().full_text(), "Hit the end of buffer, expected more data");
}

TEST(FrameIoTest, ExtraBytesInAFrameAreSkippedAndTheNextFrameFollows) {
    Bytes data = with_length(3, {0x0B, 0xFF, 0xFF});
    const Bytes next = with_length(2, {0x0A, 0x07});
    data.insert(data.end(), next.begin(), next.end());
    MemoryStream stream(data);
    EXPECT_EQ(run_coroutine(read_viewer_msg(stream)).value(), ViewerMsg{viewer_msg::Goodbye{}});
    EXPECT_EQ(run_coroutine(read_viewer_msg(stream)).value(), ViewerMsg{viewer_msg::Ping{7}});
}

TEST(FrameIoTest, AStreamThatEndsEarlyReturnsTheStreamsError) {
    for (const Bytes& data : {Bytes{0x00, 0x00}, with_length(5, {0x0B, 0x00})}) {
        MemoryStream stream(data);
        const Result<ServerMsg> message = run_coroutine(read_server_msg(stream));
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().full_text(), "akış beklenenden önce bitti");
    }
}

TEST(FrameIoTest, WriterFramesGoldenMessages) {
    MemoryStream stream;
    Bytes expected;
    for (const auto& g : golden::client_msgs()) {
        ASSERT_TRUE(run_coroutine(write_client_msg(stream, g.value)).has_value());
        const Bytes frame = with_length(static_cast<std::uint32_t>(g.bytes.size()), g.bytes);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(stream.data(), expected);
}

template <class V, class Write, class Read>
void check_stream_round_trips(Write write, Read read) {
    MemoryStream stream;
    std::vector<V> sent;
    testing::for_each_alternative<V>([&](const V& value) {
        ASSERT_TRUE(run_coroutine(write(stream, value)).has_value());
        sent.push_back(value);
    });
    for (const V& value : sent) {
        const Result<V> received = run_coroutine(read(stream));
        ASSERT_TRUE(received.has_value()) << received.error().full_text();
        EXPECT_TRUE(*received == value) << "variant " << value.index();
    }
    EXPECT_EQ(stream.read_position(), stream.data().size());
}

TEST(FrameIoTest, EveryVariantOfEveryFamilyThroughAStream) {
    check_stream_round_trips<ViewerMsg>([](auto& s, const auto& m) { return write_viewer_msg(s, m); },
                                        [](auto& s) { return read_viewer_msg(s); });
    check_stream_round_trips<HostMsg>([](auto& s, const auto& m) { return write_host_msg(s, m); },
                                      [](auto& s) { return read_host_msg(s); });
    check_stream_round_trips<ClientMsg>([](auto& s, const auto& m) { return write_client_msg(s, m); },
                                        [](auto& s) { return read_client_msg(s); });
    check_stream_round_trips<ServerMsg>([](auto& s, const auto& m) { return write_server_msg(s, m); },
                                        [](auto& s) { return read_server_msg(s); });
}

TEST(FrameIoTest, FramedStreamRecords) {
    MemoryStream stream;
    const auto list = testing::sample<ClipboardFileList>(1);
    const auto proof = testing::sample<DeviceProof>(2);
    const auto belge = testing::sample<ErisimBelgesi>(3);
    ASSERT_TRUE(run_coroutine(write_clipboard_file_list(stream, list)).has_value());
    ASSERT_TRUE(run_coroutine(write_device_proof(stream, proof)).has_value());
    ASSERT_TRUE(run_coroutine(write_erisim_belgesi(stream, belge)).has_value());
    EXPECT_EQ(run_coroutine(read_clipboard_file_list(stream)).value(), list);
    EXPECT_EQ(run_coroutine(read_device_proof(stream)).value(), proof);
    EXPECT_EQ(run_coroutine(read_erisim_belgesi(stream)).value(), belge);
}

TEST(FrameIoTest, WriterRefusesWhatTheReaderWouldRefuse) {
    // Variant index (1 byte) + text length (4 bytes) + text = the whole payload.
    constexpr std::size_t overhead = 5;
    MemoryStream stream;
    const HostMsg largest = host_msg::ClipboardText{std::string(max_frame_length - overhead, 'a')};
    ASSERT_TRUE(run_coroutine(write_host_msg(stream, largest)).has_value());
    EXPECT_EQ(run_coroutine(read_host_msg(stream)).value(), largest);

    MemoryStream refused;
    const HostMsg too_large = host_msg::ClipboardText{std::string(max_frame_length - overhead + 1, 'a')};
    const Result<void> written = run_coroutine(write_host_msg(refused, too_large));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().full_text(), "çerçeve çok büyük: 67108865");
    EXPECT_TRUE(refused.data().empty());
}

// How a frame write ended, and whether its coroutine was still cancelled
// after it (so that the caller's next wait stops).
struct WriteOutcome {
    std::optional<Result<void>> written;  // empty: it ended with operation_aborted
    bool cancellation_stands = false;
};

boost::asio::awaitable<WriteOutcome> write_and_look(boost::asio::awaitable<Result<void>> write) {
    WriteOutcome outcome;
    try {
        outcome.written = co_await std::move(write);
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::asio::error::operation_aborted);
    }
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    const bool refuses_waits = co_await boost::asio::this_coro::throw_if_cancelled();
    outcome.cancellation_stands = state.cancelled() != boost::asio::cancellation_type::none && refuses_waits;
    co_return outcome;
}

// Runs `task` on a private io_context; with `cancel`, cancels it once it waits.
template <class T>
T run_cancelled_when_waiting(boost::asio::awaitable<T> task, bool cancel) {
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    std::optional<T> out;
    boost::asio::co_spawn(io, std::move(task),
                          boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, T value) {
                              if (e) std::rethrow_exception(e);
                              out.emplace(std::move(value));
                          }));
    io.poll();
    if (cancel) signal.emit(boost::asio::cancellation_type::terminal);
    io.run();
    return std::move(*out);
}

TEST(FrameIoTest, AFrameTheStreamTookOnlyPartOfResetsTheStream) {
    using Writer = boost::asio::awaitable<Result<void>> (*)(MemoryStream&);
    const Writer writers[] = {
        [](MemoryStream& s) { return write_viewer_msg(s, viewer_msg::Ping{7}); },
        [](MemoryStream& s) {
            return write_video_frame(s, VideoHeader{}, Bytes{0x00, 0x00, 0x01, 0x65});
        },
    };
    struct Case {
        const char* name;
        void (*limit)(MemoryStream&);
        bool cancel;
        std::optional<std::string> error;  // empty: operation_aborted
        std::size_t taken;
        bool reset;
    };
    const Case cases[] = {
        {"fails before a byte", [](MemoryStream& s) { s.fail_writes("akış kapandı"); }, false, "akış kapandı", 0,
         false},
        {"fails part-way", [](MemoryStream& s) { s.fail_writes("akış kapandı", 3); }, false, "akış kapandı", 3, true},
        {"cancelled before a byte", [](MemoryStream& s) { s.stall_writes(0); }, true, std::nullopt, 0, false},
        {"cancelled part-way", [](MemoryStream& s) { s.stall_writes(5); }, true, "iptal edildi", 5, true},
    };
    for (const Writer write : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MemoryStream stream;
            c.limit(stream);
            const WriteOutcome outcome = run_cancelled_when_waiting(write_and_look(write(stream)), c.cancel);
            ASSERT_EQ(outcome.written.has_value(), c.error.has_value());
            if (c.error) {
                EXPECT_EQ(outcome.written->error().full_text(), *c.error);
            }
            EXPECT_EQ(stream.data().size(), c.taken);
            EXPECT_EQ(stream.reset_code(), c.reset ? std::optional(torn_frame_code) : std::nullopt);
            EXPECT_EQ(outcome.cancellation_stands, c.cancel);
        }
    }
}

// A video frame as its reader sees it: header length, header, picture length, picture.
Bytes video_frame_bytes(const Bytes& header, std::uint32_t picture_length, const Bytes& picture) {
    Bytes out = with_length(static_cast<std::uint32_t>(header.size()), header);
    const Bytes rest = with_length(picture_length, picture);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

const Bytes key_frame_header = {0x01, 0x80, 0x0F, 0xB8, 0x08, 0x01, 0x80, 0x01, 0x88, 0x27, 0x00};

TEST(FrameIoTest, ABufferGrowsOnlyWithTheBytesThatArrive) {
    // The peer announces the longest frame or picture, sends a little of it
    // and stops.
    const Bytes some(1000, 0x0B);
    struct Case {
        const char* name;
        Bytes data;
        bool (*read)(MemoryStream&);
    };
    const Case cases[] = {
        {"frame", with_length(max_frame_length, some),
         [](MemoryStream& s) { return run_coroutine(read_frame(s)).has_value(); }},
        {"message", with_length(max_frame_length, some),
         [](MemoryStream& s) { return run_coroutine(read_host_msg(s)).has_value(); }},
        {"video picture", video_frame_bytes(key_frame_header, max_video_picture_length, some),
         [](MemoryStream& s) { return run_coroutine(read_video_frame(s)).has_value(); }},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.data);
        EXPECT_FALSE(c.read(stream)) << c.name;
        EXPECT_LE(stream.largest_read(), frame_read_chunk) << c.name;
    }
}

TEST(VideoFrameTest, WriterAndReaderAgreeOnTheLayout) {
    const VideoHeader header{1, 1920, 1080, true, 128, 5000, VideoCodec::H264};
    const Bytes picture = {0x00, 0x00, 0x00, 0x01, 0x65};
    MemoryStream stream;
    ASSERT_TRUE(run_coroutine(write_video_frame(stream, header, picture)).has_value());
    EXPECT_EQ(stream.data(), video_frame_bytes(key_frame_header, 5, picture));
    const Result<VideoFrame> frame = run_coroutine(read_video_frame(stream));
    ASSERT_TRUE(frame.has_value()) << frame.error().full_text();
    EXPECT_EQ(frame->header, header);
    EXPECT_EQ(frame->picture, picture);
}

TEST(VideoFrameTest, HeaderLengthLimit) {
    Bytes padded = key_frame_header;
    padded.resize(4096, 0xEE);  // bytes after the header are ignored
    MemoryStream accepted(video_frame_bytes(padded, 1, {0x42}));
    const Result<VideoFrame> frame = run_coroutine(read_video_frame(accepted));
    ASSERT_TRUE(frame.has_value()) << frame.error().full_text();
    EXPECT_EQ(frame->picture, Bytes{0x42});

    padded.push_back(0xEE);
    MemoryStream refused(video_frame_bytes(padded, 1, {0x42}));
    const Result<VideoFrame> refusal = run_coroutine(read_video_frame(refused));
    ASSERT_FALSE(refusal.has_value());
    EXPECT_EQ(refusal.error().full_text(), "geçersiz video başlığı");
    EXPECT_EQ(refused.read_position(), 4u);
}

TEST(VideoFrameTest, RefusedHeadersAndPictures) {
    Bytes other_codec = key_frame_header;
    other_codec.back() = 0x01;
    MemoryStream codec(video_frame_bytes(other_codec, 0, {}));
    EXPECT_EQ(run_coroutine(read_video_frame(codec)).error().full_text(),
              decode_failure_text(DecodeFailure::UnknownVariant));

    MemoryStream huge(video_frame_bytes(key_frame_header, 0x4000001, {}));
    EXPECT_EQ(run_coroutine(read_video_frame(huge)).error().full_text(), "video karesi çok büyük");

    MemoryStream stream;
    const Result<void> written = run_coroutine(write_video_frame(stream, VideoHeader{}, Bytes(0x4000001, 0)));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().full_text(), "video karesi çok büyük");
    EXPECT_TRUE(stream.data().empty());
}

}  // namespace
}  // namespace norvale::proto
