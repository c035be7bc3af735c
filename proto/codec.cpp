#include "proto/codec.hpp"

#include "base/big_endian.hpp"
#include "proto/wire.hpp"

namespace norvale::proto {

Bytes encode_message(const ViewerMsg& message) { return encode(message); }
Bytes encode_message(const HostMsg& message) { return encode(message); }
Bytes encode_message(const ClientMsg& message) { return encode(message); }
Bytes encode_message(const ServerMsg& message) { return encode(message); }
Bytes encode_message(const ClipboardFileList& list) { return encode(list); }
Bytes encode_message(const DeviceProof& proof) { return encode(proof); }
Bytes encode_message(const ErisimBelgesi& belge) { return encode(belge); }
Bytes encode_message(const BelgeIcerigi& icerik) { return encode(icerik); }
Bytes encode_message(const VideoHeader& header) { return encode(header); }

Result<Bytes> frame_message(const ViewerMsg& message) { return encode_frame(message); }
Result<Bytes> frame_message(const HostMsg& message) { return encode_frame(message); }
Result<Bytes> frame_message(const ClientMsg& message) { return encode_frame(message); }
Result<Bytes> frame_message(const ServerMsg& message) { return encode_frame(message); }
Result<Bytes> frame_message(const ClipboardFileList& list) { return encode_frame(list); }
Result<Bytes> frame_message(const DeviceProof& proof) { return encode_frame(proof); }
Result<Bytes> frame_message(const ErisimBelgesi& belge) { return encode_frame(belge); }

Result<ViewerMsg> decode_viewer_msg(std::span<const std::uint8_t> payload) { return decode<ViewerMsg>(payload); }
Result<HostMsg> decode_host_msg(std::span<const std::uint8_t> payload) { return decode<HostMsg>(payload); }
Result<ClientMsg> decode_client_msg(std::span<const std::uint8_t> payload) { return decode<ClientMsg>(payload); }
Result<ServerMsg> decode_server_msg(std::span<const std::uint8_t> payload) { return decode<ServerMsg>(payload); }
Result<ClipboardFileList> decode_clipboard_file_list(std::span<const std::uint8_t> payload) {
    return decode<ClipboardFileList>(payload);
}
Result<DeviceProof> decode_device_proof(std::span<const std::uint8_t> payload) { return decode<DeviceProof>(payload); }
Result<ErisimBelgesi> decode_erisim_belgesi(std::span<const std::uint8_t> payload) {
    return decode<ErisimBelgesi>(payload);
}
Result<VideoHeader> decode_video_header(std::span<const std::uint8_t> header) { return decode<VideoHeader>(header); }

Result<Bytes> encode_video_frame(const VideoHeader& header, std::span<const std::uint8_t> picture) {
    if (picture.size() > max_video_picture_length) return fail("video karesi çok büyük");
    Bytes out;
    out.reserve(64 + picture.size());  // the header encodes to well under 64 bytes
    out.resize(4);
    wire::encode_value(out, header);
    const std::size_t header_length = out.size() - 4;
    big_endian::store32(std::span(out).first<4>(), static_cast<std::uint32_t>(header_length));
    out.resize(out.size() + 4);
    big_endian::store32(std::span(out).last<4>(), static_cast<std::uint32_t>(picture.size()));
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

}  // namespace norvale::proto
