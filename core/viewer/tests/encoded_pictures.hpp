// Test support of the viewer's tests: real H.264 pictures from the
// project's encoder, each with the picture a decoder of the untouched stream
// shows, and a way to break one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/capture/screen_capturer.hpp"
#include "core/capture/video_decoder.hpp"
#include "core/capture/video_encoder.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "core/yuv/convert.hpp"
#include "core/yuv/i420_buffer.hpp"
#include "proto/session.hpp"
#include "tests/support/checked.hpp"

namespace norvale::testing {

// The size of every test picture.
inline constexpr unsigned picture_width = 64;
inline constexpr unsigned picture_height = 48;

// A grey picture with a coloured block whose colour changes from frame to
// frame, so that the published picture tells which frame it came from (a
// change of the whole picture would make the encoder send key frames).
inline yuv::I420Buffer block_picture(unsigned index) {
    yuv::I420Buffer picture = yuv::i420_buffer_new(picture_width, picture_height);
    std::fill(picture.y.begin(), picture.y.end(), std::uint8_t{120});
    for (unsigned row = 0; row < 16; ++row) {
        for (unsigned column = 0; column < 16; ++column) {
            picture.y[row * picture_width + column] = static_cast<std::uint8_t>(40 + 20 * index);
        }
    }
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned column = 0; column < 8; ++column) {
            picture.u[row * picture_width / 2 + column] = static_cast<std::uint8_t>(90 + 7 * index);
            picture.v[row * picture_width / 2 + column] = static_cast<std::uint8_t>(170 - 9 * index);
        }
    }
    return picture;
}

struct Encoded {
    capture::EncodedFrame frame;
    viewer::Texels shown;  // the picture as a decoder of the whole, untouched stream shows it
};

// Real H.264 from the project's encoder; key frames at `keyframes` (1-based).
inline std::vector<Encoded> encode_pictures(unsigned count, std::set<unsigned> keyframes) {
    auto encoder = checked(capture::VideoEncoder::create(picture_width, picture_height, 30, 1'000'000));
    auto decoder = checked(capture::VideoDecoder::create());
    std::vector<Encoded> out;
    for (unsigned i = 1; i <= count; ++i) {
        if (keyframes.contains(i)) encoder.request_keyframe();
        auto encoded = checked(encoder.encode(block_picture(i)));
        if (!encoded) throw std::runtime_error("the encoder skipped a picture");
        const auto decoded = checked(decoder.decode(encoded->bytes));
        if (!decoded) throw std::runtime_error("the decoder held a picture back");
        viewer::Texels shown(std::size_t{decoded->width} * decoded->height);
        yuv::i420_to_rgba(*decoded, viewer::texel_bytes(shown));
        out.push_back({{.data = encoded->bytes,
                        .pts_us = 1000u * i,
                        .width = picture_width,
                        .height = picture_height,
                        .encode_us = 100,
                        .keyframe = encoded->keyframe},
                       std::move(shown)});
    }
    return out;
}

// Flips the bytes of the picture's last NAL unit (its slice) after the unit's
// header, leaving any parameter sets before it intact.
inline proto::Bytes broken(proto::Bytes data) {
    const std::array<std::uint8_t, 3> start_code{0, 0, 1};
    const auto last = std::find_end(data.begin(), data.end(), start_code.begin(), start_code.end());
    for (auto byte = last + 4; byte < data.end(); ++byte) *byte ^= 0xA5;
    return data;
}

}  // namespace norvale::testing
