#include "core/host/session_setup.hpp"

#include <algorithm>
#include <tuple>

#include "core/dil/cevrilecek.hpp"

namespace norvale::host {
namespace {

constexpr std::uint32_t widest_picture = 4096;
constexpr std::uint32_t tallest_picture = 2304;
constexpr std::uint32_t smallest_side = 64;

std::uint32_t scale(std::uint32_t value, std::uint32_t numerator, std::uint32_t denominator) {
    return static_cast<std::uint32_t>(std::uint64_t{value} * numerator / denominator);
}

std::uint32_t encoder_side(std::uint32_t side) { return side <= smallest_side ? smallest_side : side & ~1u; }

}  // namespace

std::vector<proto::DisplayInfo> display_infos(const std::vector<platform::MonitorInfo>& monitors) {
    std::vector<proto::DisplayInfo> infos;
    infos.reserve(monitors.size());
    for (const platform::MonitorInfo& m : monitors) {
        infos.push_back({.index = static_cast<std::uint32_t>(m.index),
                         .label = m.label,
                         .width = static_cast<std::uint32_t>(m.width_px),
                         .height = static_cast<std::uint32_t>(m.height_px),
                         .primary = m.primary});
    }
    return infos;
}

platform::MonitorInfo initial_display(const std::vector<platform::MonitorInfo>& monitors) {
    if (!monitors.empty()) {
        return monitors.front();
    }
    return {.label = {},
            .id = 0,
            .left = 0,
            .top = 0,
            .width = 1,
            .height = 1,
            .index = 0,
            .width_px = 1,
            .height_px = 1,
            .primary = true};
}

std::vector<proto::HostMsg> announcements(std::uint32_t protocol, bool in_remote_desktop, bool allow_resize,
                                          const proto::SessionPerms& perms) {
    std::vector<proto::HostMsg> messages;
    if (in_remote_desktop) {
        messages.emplace_back(proto::host_msg::Notice{dil::cevrilecek(
            "Uzak bilgisayarda Norvale bir Uzak Masaüstü (RDP) oturumunda çalışıyor. RDP penceresi küçültülür ya da "
            "kapatılırsa fare/klavye çalışmaz; Norvale'ı bilgisayarın kendi ekranında oturum açıp başlatın.")});
    }
    if (protocol >= proto::protocol_host_info) {
        messages.emplace_back(
            proto::host_msg::HostInfo{.protocol = proto::protocol_version, .resize_allowed = allow_resize});
    }
    if (protocol >= proto::protocol_permissions) {
        messages.emplace_back(proto::host_msg::Permissions{perms});
    }
    return messages;
}

std::pair<std::uint32_t, std::uint32_t> encoder_picture_size(std::uint32_t max_width, std::int32_t width_px,
                                                             std::int32_t height_px) {
    const std::uint32_t limit = max_width >= 1 && max_width < widest_picture ? max_width : widest_picture;
    std::uint32_t w = static_cast<std::uint32_t>(std::max(width_px, 0));
    std::uint32_t h = static_cast<std::uint32_t>(std::max(height_px, 0));
    if (w > limit) {
        h = scale(h, limit, w);
        w = limit;
    }
    if (h > tallest_picture) {
        w = scale(w, tallest_picture, h);
        h = tallest_picture;
    }
    return {encoder_side(w), encoder_side(h)};
}

void fit_capture_settings(capture::CaptureSettings& settings, std::uint32_t max_width,
                          const platform::MonitorInfo& monitor, std::uint32_t bitrate) {
    std::tie(settings.width, settings.height) = encoder_picture_size(max_width, monitor.width_px, monitor.height_px);
    settings.bitrate = bitrate;
}

}  // namespace norvale::host
