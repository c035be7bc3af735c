// The H.264 encoder of a capturer: OpenH264 with fixed screen-content
// settings, lazy initialisation, bit-rate changes and forced key frames.
#pragma once

#include <wels/codec_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/yuv/i420_buffer.hpp"

namespace norvale::capture {

// The OpenH264 encoder instance with the deleter that uninitialises and
// destroys it (tests pass their own).
using EncoderInstance = std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)>;

// One encoded picture: the NAL units of every layer with their start codes.
struct EncodedPicture {
    std::vector<std::uint8_t> bytes;
    bool keyframe = false;  // IDR or I
};

// OpenH264 worker threads, and slices per picture, for a processor count: 2
// when it is unknown (0), else at most 4.
unsigned encoder_thread_count(unsigned processors);

class VideoEncoder {
public:
    // `video_encoder_new`: creates the encoder instance; initialisation waits
    // for the first picture.
    static Result<VideoEncoder> create(unsigned width, unsigned height, std::uint32_t max_fps, std::uint32_t bitrate);
    VideoEncoder(EncoderInstance instance, unsigned width, unsigned height, std::uint32_t max_fps,
                 std::uint32_t bitrate, unsigned threads);

    // `video_encoder_encode`: nothing when the encoder skipped the picture or
    // produced no bytes. Initialises on the first picture and re-initialises
    // when the picture size changes.
    Result<std::optional<EncodedPicture>> encode(const yuv::I420Buffer& picture);

    // The next encoded picture is an IDR frame.
    void request_keyframe() { force_keyframe_ = true; }
    // Sends a new target (and 1.5 × as the maximum) to OpenH264; nothing when
    // the target is unchanged. A re-initialisation keeps the construction rate.
    void set_bitrate(std::uint32_t bitrate);
    std::uint32_t bitrate() const { return bitrate_; }
    unsigned threads() const { return threads_; }

private:
    Result<void> initialise(int width, int height);
    SEncParamExt parameters(int width, int height) const;

    EncoderInstance instance_;
    std::uint32_t initial_bitrate_;
    unsigned threads_;
    SFrameBSInfo bitstream_{};
    std::optional<std::pair<int, int>> initialised_size_;
    unsigned width_;
    unsigned height_;
    std::uint32_t max_fps_;
    std::uint32_t bitrate_;
    bool force_keyframe_ = true;
};

}  // namespace norvale::capture
