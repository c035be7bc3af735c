// Encoding, framing and decoding of the protocol's own top-level records (the
// four message families and the records that travel framed on their own
// streams). The generic engine is proto/wire.hpp; these entry points keep its
// templates out of every caller.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "proto/belge.hpp"
#include "proto/rendezvous.hpp"
#include "proto/session.hpp"
#include "proto/streams.hpp"

namespace norvale::proto {

// The payload encoding; encoding cannot fail.
Bytes encode_message(const ViewerMsg& message);
Bytes encode_message(const HostMsg& message);
Bytes encode_message(const ClientMsg& message);
Bytes encode_message(const ServerMsg& message);
Bytes encode_message(const ClipboardFileList& list);
Bytes encode_message(const DeviceProof& proof);
Bytes encode_message(const ErisimBelgesi& belge);
Bytes encode_message(const BelgeIcerigi& icerik);
Bytes encode_message(const VideoHeader& header);

// The 4-byte big-endian length followed by the payload; refused with
// "çerçeve çok büyük: {}" when the payload exceeds `max_frame_length`.
Result<Bytes> frame_message(const ViewerMsg& message);
Result<Bytes> frame_message(const HostMsg& message);
Result<Bytes> frame_message(const ClientMsg& message);
Result<Bytes> frame_message(const ServerMsg& message);
Result<Bytes> frame_message(const ClipboardFileList& list);
Result<Bytes> frame_message(const DeviceProof& proof);
Result<Bytes> frame_message(const ErisimBelgesi& belge);

// Decode one value from the start of a payload (trailing bytes are ignored);
// a failure carries the decoding failure's text.
Result<ViewerMsg> decode_viewer_msg(std::span<const std::uint8_t> payload);
Result<HostMsg> decode_host_msg(std::span<const std::uint8_t> payload);
Result<ClientMsg> decode_client_msg(std::span<const std::uint8_t> payload);
Result<ServerMsg> decode_server_msg(std::span<const std::uint8_t> payload);
Result<ClipboardFileList> decode_clipboard_file_list(std::span<const std::uint8_t> payload);
Result<DeviceProof> decode_device_proof(std::span<const std::uint8_t> payload);
Result<ErisimBelgesi> decode_erisim_belgesi(std::span<const std::uint8_t> payload);
Result<VideoHeader> decode_video_header(std::span<const std::uint8_t> header);

// A whole video frame in one buffer: header length, header, picture length,
// picture. Refused with "video karesi çok büyük" when the picture exceeds
// `max_video_picture_length`.
Result<Bytes> encode_video_frame(const VideoHeader& header, std::span<const std::uint8_t> picture);

}  // namespace norvale::proto
