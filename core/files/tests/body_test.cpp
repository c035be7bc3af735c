// Upload and download bodies on a real QUIC connection over 127.0.0.1: the
// viewer's end sends a file with `send_file_body`, the host's end receives it
// with `receive_file_body` (or reads the raw bytes), at sizes and resume
// offsets on both sides of the chunk boundaries the transfer works in.
#include "core/files/body.hpp"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/errors.hpp"
#include "core/files/records.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t chunk = chunk_size;

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 4093 + seed) & 0xFF);
    return bytes;
}

void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::array<std::uint8_t, digest_size> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, digest_size> out{};
    crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
    return out;
}

// What each end of one body made of it.
struct Moved {
    Result<void> sent;
    Result<void> received;
    std::uint64_t last_progress = 0;  // the receiver's
};

// The viewer's end: bytes `offset` to `size` of `source` on an upload
// stream of its own, which it resets when the body fails.
rt::awaitable<Result<void>> send_body(quic::Connection viewer, fs::path source, std::uint64_t offset,
                                      std::uint64_t size, StopFlag stop) {
    auto opening = open_file_stream(viewer, proto::StreamKind::FolderUpload);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto body = send_file_body(*stream, source, offset, size, stop, nullptr);
    Result<void> sent = co_await std::move(body);
    if (!sent) {
        auto resetting = stream->reset(stop_code_other);
        (void)co_await std::move(resetting);
    }
    co_return sent;
}

// The host's end: the stream's kind byte, then the body into `partial`;
// the stream is stopped when the body fails. False when no stream came.
// `moved` is borrowed for the call.
rt::awaitable<bool> receive_body(quic::Connection host, fs::path partial, std::uint64_t offset, std::uint64_t size,
                                 Moved& moved) {
    auto accepting = host.accept_uni();
    Result<quic::RecvStream> stream = co_await std::move(accepting);
    EXPECT_TRUE(stream.has_value());
    if (!stream) co_return false;
    std::array<std::uint8_t, 1> kind{};
    auto reading = stream->read_exact(kind);
    (void)co_await std::move(reading);
    auto body = receive_file_body(*stream, partial, offset, size, nullptr,
                                  [&moved](std::uint64_t done) { moved.last_progress = done; });
    moved.received = co_await std::move(body);
    if (!moved.received) {
        auto stopping = stream->stop(stop_code_other);
        (void)co_await std::move(stopping);
    }
    co_return true;
}

class BodyTest : public ::testing::Test {
protected:
    fs::path source() const { return dir_.path() / "kaynak.bin"; }
    fs::path partial() const { return dir_.path() / "hedef.bin.norvale-parca"; }

    // Sends bytes `offset` to `size` of the source while the other end
    // receives them into the partial file; `stop` goes to the sender.
    Moved move_body(std::uint64_t offset, std::uint64_t size, StopFlag stop = nullptr) {
        Moved moved;
        const Result<void> ran = runtime_.block_on([&]() -> rt::awaitable<void> {
            auto connecting = testing::connect_quic_loopback();
            Result<testing::QuicLoopback> loop = co_await std::move(connecting);
            EXPECT_TRUE(loop.has_value()) << loop.error().full_text();
            if (!loop) co_return;
            const auto executor = co_await rt::asio::this_coro::executor;
            auto sending = rt::spawn(executor, send_body(loop->viewer, source(), offset, size, stop));
            auto receiving = receive_body(loop->host, partial(), offset, size, moved);
            if (!co_await std::move(receiving)) co_return;
            auto joining = sending.join();
            moved.sent = co_await std::move(joining);
        }());
        EXPECT_TRUE(ran.has_value()) << ran.error().full_text();
        return moved;
    }

    testing::TempDir dir_{"norvale-body"};
    rt::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 2}};
};

// Every size and resume offset lands the whole file, byte for byte, with
// its digest checked, and the last progress report is the size.
TEST_F(BodyTest, SizesAndOffsetsAroundChunkBoundariesArriveWhole) {
    struct Case {
        std::uint64_t size;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {chunk - 1, 0},
        {chunk, 0},
        {chunk + 1, 0},
        {3 * chunk + 17, 0},
        {2 * chunk, chunk - 1},
        {3 * chunk, chunk},
        {3 * chunk + 5, chunk + 1},
        {2 * chunk, 2 * chunk - 1},
        {chunk + 9, chunk + 9},  // a partial already whole: only the digest moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " offset " + std::to_string(c.offset));
        const Bytes file = pattern(c.size, static_cast<std::uint8_t>(c.size));
        put(source(), file);
        fs::remove(partial());
        if (c.offset > 0) {
            // A resume finds the prefix and, after it, bytes of an attempt cut short.
            Bytes held(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.offset));
            held.insert(held.end(), 100, 0xEE);
            put(partial(), held);
        }
        const Moved moved = move_body(c.offset, c.size);
        ASSERT_TRUE(moved.sent.has_value()) << moved.sent.error().full_text();
        ASSERT_TRUE(moved.received.has_value()) << moved.received.error().full_text();
        EXPECT_EQ(slurp(partial()), file);
        EXPECT_EQ(moved.last_progress, c.size);
    }
}

// The trailer is the SHA-256 of the whole file, the resumed prefix included,
// as any implementation computes it.
TEST_F(BodyTest, TrailerIsTheSha256OfTheWholeFile) {
    const Bytes file = pattern(3 * chunk + 11, 7);
    put(source(), file);
    const std::uint64_t offset = chunk + 3;
    Bytes wire;
    const Result<void> ran = runtime_.block_on([&]() -> rt::awaitable<void> {
        auto connecting = testing::connect_quic_loopback();
        Result<testing::QuicLoopback> loop = co_await std::move(connecting);
        EXPECT_TRUE(loop.has_value());
        if (!loop) co_return;
        const auto executor = co_await rt::asio::this_coro::executor;
        auto send = [&]() -> rt::awaitable<Result<void>> {
            auto opening = loop->viewer.open_uni();
            Result<quic::SendStream> stream = co_await std::move(opening);
            if (!stream) co_return std::unexpected(stream.error());
            auto body = send_file_body(*stream, source(), offset, file.size(), nullptr, nullptr);
            co_return co_await std::move(body);
        };
        auto sending = rt::spawn(executor, send());
        auto accepting = loop->host.accept_uni();
        Result<quic::RecvStream> stream = co_await std::move(accepting);
        EXPECT_TRUE(stream.has_value());
        if (!stream) co_return;
        auto reading = stream->read_to_end(file.size() + digest_size);
        Result<Bytes> got = co_await std::move(reading);
        EXPECT_TRUE(got.has_value());
        if (got) wire = std::move(*got);
        auto joining = sending.join();
        EXPECT_TRUE((co_await std::move(joining)).has_value());
    }());
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(wire.size(), file.size() - offset + digest_size);
    EXPECT_TRUE(std::equal(file.begin() + offset, file.end(), wire.begin()));
    const auto digest = sha256(file);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), wire.end() - digest_size));
}

// A resumed prefix that is not the source's fails the digest, and the
// partial file is deleted; a source cut short while it is read fails both
// ends, and the receiver keeps what it has for a later resume.
TEST_F(BodyTest, WrongPrefixIsDeletedAndAShortSourceKeepsThePartialFile) {
    const Bytes file = pattern(2 * chunk + 1, 3);
    put(source(), file);
    Bytes wrong(file.begin(), file.begin() + chunk);
    wrong[chunk / 2] ^= 1;
    put(partial(), wrong);
    Moved moved = move_body(chunk, file.size());
    ASSERT_FALSE(moved.received.has_value());
    EXPECT_EQ(moved.received.error().full_text(), text_digest_mismatch);
    EXPECT_FALSE(fs::exists(partial()));

    // Announced one chunk and a half longer than the file is.
    fs::remove(partial());
    moved = move_body(0, file.size() + chunk + chunk / 2);
    ASSERT_FALSE(moved.sent.has_value());
    EXPECT_NE(moved.sent.error().full_text().find("Dosya aktarım sırasında kısaldı"), std::string::npos)
        << moved.sent.error().full_text();
    ASSERT_FALSE(moved.received.has_value());
    EXPECT_EQ(moved.received.error().text(), "Aktarım kesildi");
    EXPECT_TRUE(fs::exists(partial()));
    EXPECT_LE(fs::file_size(partial()), file.size());
}

// A stop set before the transfer ends the sender at its next chunk.
TEST_F(BodyTest, StopEndsTheSender) {
    put(source(), pattern(4 * chunk, 5));
    const auto stop = std::make_shared<std::atomic<bool>>(true);
    const Moved moved = move_body(0, 4 * chunk, stop);
    ASSERT_FALSE(moved.sent.has_value());
    EXPECT_EQ(moved.sent.error().full_text(), text_stopped);
    EXPECT_FALSE(moved.received.has_value());
}

}  // namespace
}  // namespace norvale::files
