// The viewer's H.264 decoder: OpenH264 with its default settings and error
// concealment off, one access unit at a time, giving I420 pictures in the
// layout the encoder reads.
#pragma once

#include <wels/codec_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "core/yuv/convert.hpp"

namespace norvale::capture {

// A decoded picture; the planes belong to the decoder and stay valid until
// its next call.
using DecodedPicture = yuv::I420View;

// `err_decode`: the error "çözme hatası: {}" around the decoder's message.
Error err_decode(std::string_view message);

class VideoDecoder {
public:
    static Result<VideoDecoder> create();

    // Decodes one access unit: a picture, nothing when the decoder needs more
    // data, or an error (already wrapped by `err_decode`).
    Result<std::optional<DecodedPicture>> decode(std::span<const std::uint8_t> access_unit);

private:
    using Instance = std::unique_ptr<ISVCDecoder, void (*)(ISVCDecoder*)>;
    explicit VideoDecoder(Instance instance) : instance_(std::move(instance)) {}
    Instance instance_;
};

}  // namespace norvale::capture
