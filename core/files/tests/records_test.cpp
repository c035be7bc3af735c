#include "core/files/records.hpp"

#include <gtest/gtest.h>

#include "proto/tests/memory_stream.hpp"
#include "tests/support/run_coroutine.hpp"

namespace norvale::files {
namespace {

using norvale::testing::run_coroutine;
using proto::Bytes;
using proto::testing::MemoryStream;

boost::asio::awaitable<Result<UploadHeader>> read_upload(Bytes bytes) {
    MemoryStream stream(std::move(bytes));
    co_return co_await read_upload_header(stream);
}
boost::asio::awaitable<Result<DownloadHeader>> read_download(Bytes bytes) {
    MemoryStream stream(std::move(bytes));
    co_return co_await read_download_header(stream);
}

// The headers' frames, byte for byte, read back through a stream.
TEST(Records, HeadersTravelInTheirWireLayout) {
    const UploadHeader upload{
        .id = 3, .folder = "d", .name = "a/x", .size = 300, .offset = 1, .mode = WriteMode::keep_both};
    const Bytes upload_frame{0, 0, 0, 11, 3, 1, 'd', 3, 'a', '/', 'x', 0xAC, 0x02, 1, 2};
    EXPECT_EQ(*frame_upload_header(upload), upload_frame);
    EXPECT_EQ(*run_coroutine(read_upload(upload_frame)), upload);

    const DownloadHeader download{.id = 5, .name = "ç", .size = 0, .offset = 0};
    const Bytes download_frame{0, 0, 0, 6, 5, 2, 0xC3, 0xA7, 0, 0};
    EXPECT_EQ(*frame_download_header(download), download_frame);
    EXPECT_EQ(*run_coroutine(read_download(download_frame)), download);
}

TEST(Records, ReadersRefuseWhatDoesNotDecode) {
    // Mode 4 is no WriteMode.
    EXPECT_FALSE(run_coroutine(read_upload({0, 0, 0, 8, 3, 1, 'd', 1, 'x', 0, 0, 4})).has_value());
    // A frame announced over 64 MiB is refused before anything is read.
    const auto oversized = run_coroutine(read_download({0x04, 0x00, 0x00, 0x01, 5}));
    ASSERT_FALSE(oversized.has_value());
    EXPECT_EQ(oversized.error().full_text(), "çerçeve çok büyük: 67108865");
    EXPECT_FALSE(run_coroutine(read_download({0, 0, 0, 9, 5})).has_value());  // ends early
}

TEST(Records, PartialPathAndRequestIds) {
    EXPECT_EQ(partial_path_of("/a/rapor.pdf"), std::filesystem::path("/a/rapor.pdf.norvale-parca"));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(random_request_id() & 1, 1u);
    EXPECT_NE(random_request_id(), random_request_id());
}

}  // namespace
}  // namespace norvale::files
