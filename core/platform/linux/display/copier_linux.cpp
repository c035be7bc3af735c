// The plain screen copy on X: core GetImage of the part of the rectangle that
// lies on the screen now, and the XFixes pointer image blended in.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "core/platform/linux/display/cursor.hpp"
#include "core/platform/linux/display/screen_connection.hpp"
#include "core/platform/screen_capture.hpp"

namespace norvale::platform {
namespace {

using x11::reply;
using x11::ScreenConnection;

class XScreenCopier final : public ScreenCopier {
public:
    XScreenCopier(std::shared_ptr<ScreenConnection> x, bool xfixes, std::int32_t left, std::int32_t top,
                  std::int32_t width, std::int32_t height)
        : x_(std::move(x)), xfixes_(xfixes), left_(left), top_(top), width_(width), height_(height) {}

    Result<void> copy(std::span<std::uint8_t> bits) override {
        const std::size_t row_bytes = std::size_t(width_) * 4;
        if (bits.size() < row_bytes * std::size_t(height_)) return fail("resim arabelleği küçük");
        xcb_connection_t* c = x_->get();
        // The screen may have changed size since the display was listed: copy
        // only what lies on it now and leave the rest black.
        auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, x_->root()), nullptr));
        if (!geometry) return fail("X bağlantısı koptu");
        const std::int32_t x0 = std::max(left_, 0), y0 = std::max(top_, 0);
        const std::int32_t x1 = std::min<std::int32_t>(left_ + width_, geometry->width);
        const std::int32_t y1 = std::min<std::int32_t>(top_ + height_, geometry->height);
        std::fill(bits.begin(), bits.end(), std::uint8_t{0});
        if (x1 <= x0 || y1 <= y0) return {};
        xcb_generic_error_t* error = nullptr;
        auto image = reply(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->root(), static_cast<std::int16_t>(x0),
                                              static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                                              static_cast<std::uint16_t>(y1 - y0), ~0u),
                                &error));
        if (error != nullptr) {
            const int code = error->error_code;
            std::free(error);
            return fail("GetImage başarısız (X hata " + std::to_string(code) + ")");
        }
        if (!image) return fail("GetImage yanıt vermedi");
        const auto rows = static_cast<std::size_t>(y1 - y0);
        const std::size_t copy_bytes = std::size_t(x1 - x0) * 4;
        const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
        // Never read past what the server sent: its rows must hold the pixels asked for.
        if (rows == 0 || length / rows < copy_bytes) return fail("GetImage eksik resim verdi");
        const std::size_t stride = length / rows;
        const std::uint8_t* data = xcb_get_image_data(image.get());
        for (std::size_t r = 0; r < rows; ++r) {
            std::memcpy(bits.data() + (std::size_t(y0 - top_) + r) * row_bytes + std::size_t(x0 - left_) * 4,
                        data + r * stride, copy_bytes);
        }
        return {};
    }

    void draw_pointer(std::span<std::uint8_t> bits) override {
        if (!xfixes_) return;
        if (auto cursor = x11::read_cursor(*x_)) x11::blend_cursor(*cursor, left_, top_, width_, height_, bits);
    }

private:
    std::shared_ptr<ScreenConnection> x_;
    bool xfixes_;
    std::int32_t left_, top_, width_, height_;
};

}  // namespace

Result<std::unique_ptr<ScreenCopier>> open_screen_copier(std::int32_t left, std::int32_t top, std::int32_t width,
                                                         std::int32_t height) {
    auto x = ScreenConnection::open();
    if (!x) return fail(x.error().wrap("ekran DC alınamadı"));
    if (!x11::root_is_bgrx(**x)) return fail("ekran DC alınamadı: ekranın piksel biçimi desteklenmiyor");
    const bool xfixes = x11::init_xfixes(**x);
    return std::unique_ptr<ScreenCopier>(
        std::make_unique<XScreenCopier>(std::move(*x), xfixes, left, top, width, height));
}

}  // namespace norvale::platform
