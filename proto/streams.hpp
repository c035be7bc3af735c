// The records of a session's other streams and datagrams: the kind byte that
// opens each unidirectional stream, the copied-files list, the viewer's device
// proof, the video frame header, and the audio datagram header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/perms.hpp"

namespace norvale::proto {

using Bytes = std::vector<std::uint8_t>;

// The first byte of every unidirectional stream of a session.
enum class StreamKind : std::uint8_t {
    Video = 1,            // host to viewer: video frames
    FileList = 2,         // a `ClipboardFileList` frame and the file contents
    DeviceProof = 3,      // viewer to host: one `DeviceProof` frame
    FolderUpload = 4,     // viewer to host
    Download = 5,         // host to viewer
    SupportDocument = 6,  // viewer to host: one `ErisimBelgesi` frame
};

enum class FileListKind : std::uint32_t {
    ClipboardFiles,  // copied on the sender's clipboard, for pasting
    SendFiles,       // sent to the receiver's download folder
};
constexpr std::uint32_t wire_enum_size(FileListKind) { return 2; }

struct FileListEntry {
    std::string path;  // relative, parts joined by "/", beginning with its root name
    std::uint64_t size = 0;
    bool folder = false;
    bool operator==(const FileListEntry&) const = default;
};

// Opens a file-list stream; followed on the stream by the raw contents of
// every entry that is not a folder, in list order, `size` bytes each.
struct ClipboardFileList {
    std::uint64_t id = 0;  // chosen at random by the sender
    FileListKind kind = FileListKind::ClipboardFiles;
    std::vector<std::string> roots;  // each a single path part
    std::vector<FileListEntry> entries;
    bool operator==(const ClipboardFileList&) const = default;
};

// The viewer's proof of its device key, signed over the TLS exporter value.
struct DeviceProof {
    Bytes public_key;  // 32-byte Ed25519 key
    Bytes signature;   // 64 bytes
    std::string name;
    SessionPerms perms;  // the permissions the viewer asks for
    bool operator==(const DeviceProof&) const = default;
};

enum class VideoCodec : std::uint32_t { H264 };
constexpr std::uint32_t wire_enum_size(VideoCodec) { return 1; }

struct VideoHeader {
    std::uint64_t seq = 0;  // 1 for the first frame of a stream, then +1
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool keyframe = false;
    std::uint64_t pts_us = 0;     // capture time stamp
    std::uint32_t encode_us = 0;  // capture, conversion and encoding time
    VideoCodec codec = VideoCodec::H264;
    bool operator==(const VideoHeader&) const = default;
};

// A video frame on its stream: 4-byte big-endian header length, the header,
// 4-byte big-endian picture length, the picture (one H.264 access unit).
inline constexpr std::uint32_t max_video_header_length = 4096;
inline constexpr std::uint32_t max_video_picture_length = 0x4000000;

// Audio datagrams: an 11-byte header, then the payload.
enum class AudioSource : std::uint8_t { SystemSound = 0, Microphone = 1 };

struct AudioDatagram {
    AudioSource source = AudioSource::SystemSound;
    std::uint8_t channels = 0;  // 1 or 2
    std::uint32_t sequence = 0;
    std::uint32_t reserved = 0;
    std::span<const std::uint8_t> payload;  // borrowed from the datagram
};

inline constexpr std::size_t audio_header_length = 11;

// One new buffer: the header, then `payload`.
Bytes encode_audio_datagram(AudioSource source, std::uint8_t channels, std::uint32_t sequence, std::uint32_t reserved,
                            std::span<const std::uint8_t> payload);

// Nothing for a datagram shorter than the header, of another kind, or with a
// source or channel byte other than 1 or 2.
std::optional<AudioDatagram> decode_audio_datagram(std::span<const std::uint8_t> datagram);

}  // namespace norvale::proto
