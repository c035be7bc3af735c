#include "qel-cizici/ui-yazilim/target_view.hpp"

#include "qel-cizici/panik.hpp"

namespace ui_yazilim {

TargetView TargetView::of(std::uint32_t* data, std::size_t len, std::size_t width, std::size_t height) {
    if (width == 0) qel_cizici::panik("assertion failed: width > 0");
    if (height == 0) qel_cizici::panik("assertion failed: height > 0");
    if (len / width != height || len % width != 0) qel_cizici::panik("target buffer is not width × height pixels");
    return {data, len, width, height, width - 1, height - 1};
}

}  // namespace ui_yazilim
