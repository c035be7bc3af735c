#include <fmt/format.h>

#include <cstdlib>

#include "base/log.hpp"
#include "core/capture/dxgi_capturer.hpp"
#include "core/capture/gdi_capturer.hpp"

namespace norvale::capture {
namespace {

constexpr std::string_view log_target = "norvale_core::capture";

Result<std::unique_ptr<ScreenCapturer>> start_duplication(const platform::MonitorInfo& monitor,
                                                          const CaptureSettings& settings) {
    auto device = platform::create_duplication_device();
    if (!device) return fail(device.error());
    auto capturer = DxgiCapturer::create(monitor, settings, std::move(*device));
    if (!capturer) return fail(capturer.error());
    return std::unique_ptr<ScreenCapturer>(std::move(*capturer));
}

}  // namespace

Result<std::unique_ptr<ScreenCapturer>> start_capture(const platform::MonitorInfo& monitor,
                                                      const CaptureSettings& settings) {
    platform::ensure_dpi_awareness();
    if (std::getenv("NORVALE_FORCE_GDI") == nullptr) {
        auto duplication = start_duplication(monitor, settings);
        if (duplication) {
            log::info(log_target, "MIT-SHM yakalama başladı", {{"w", settings.width}, {"h", settings.height}});
            return duplication;
        }
        log::warn(log_target, fmt::format("MIT-SHM yakalama kullanılamıyor ({}); XCB GetImage yakalamaya geçiliyor",
                                          duplication.error().full_text()));
    }
    auto gdi = GdiCapturer::create(monitor, settings);
    if (!gdi) return fail(gdi.error());
    log::info(log_target, "XCB GetImage yakalama başladı", {{"w", monitor.width_px}, {"h", monitor.height_px}});
    return std::unique_ptr<ScreenCapturer>(std::move(*gdi));
}

}  // namespace norvale::capture
