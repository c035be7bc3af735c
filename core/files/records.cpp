#include "core/files/records.hpp"

#include "core/config/helpers.hpp"
#include "proto/wire.hpp"

namespace norvale::files {

std::filesystem::path partial_path_of(const std::filesystem::path& target) {
    std::filesystem::path partial = target;
    partial += std::string(partial_suffix);
    return partial;
}

std::uint64_t random_request_id() { return config::random_u64() | 1; }

Result<proto::Bytes> frame_upload_header(const UploadHeader& header) { return proto::encode_frame(header); }
Result<proto::Bytes> frame_download_header(const DownloadHeader& header) { return proto::encode_frame(header); }

Result<UploadHeader> decode_upload_header(std::span<const std::uint8_t> payload) {
    return proto::decode<UploadHeader>(payload);
}
Result<DownloadHeader> decode_download_header(std::span<const std::uint8_t> payload) {
    return proto::decode<DownloadHeader>(payload);
}

}  // namespace norvale::files
