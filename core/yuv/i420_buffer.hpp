// The planar YUV 4:2:0 picture that the encoder reads and the colour conversion fills.
#pragma once

#include <cstdint>
#include <vector>

namespace norvale::yuv {

// Planes without row padding: `y` has a stride of `width`, `u` and `v` of
// `width / 2`. Width and height are always even.
struct I420Buffer {
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;
    unsigned width = 0;
    unsigned height = 0;
};

// A picture of the given size rounded down to even numbers, luma 0 and chroma
// 128. A width or height below 2 gives empty planes.
I420Buffer i420_buffer_new(unsigned width, unsigned height);

}  // namespace norvale::yuv
