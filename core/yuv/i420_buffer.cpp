#include "core/yuv/i420_buffer.hpp"

#include <cstddef>

namespace norvale::yuv {

I420Buffer i420_buffer_new(unsigned width, unsigned height) {
    I420Buffer picture;
    picture.width = width & ~1u;
    picture.height = height & ~1u;
    const std::size_t luma = std::size_t{picture.width} * picture.height;
    picture.y.assign(luma, 0);
    picture.u.assign(luma / 4, 128);
    picture.v.assign(luma / 4, 128);
    return picture;
}

}  // namespace norvale::yuv
