#include "core/platform/display.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/dil/dil.hpp"

namespace norvale::platform {

std::uint64_t monitor_id(std::string_view device_name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : device_name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash == 0 ? 1 : hash;
}

std::vector<MonitorInfo> number_monitors(const std::vector<DisplayEntry>& entries) {
    std::vector<DisplayEntry> ordered = entries;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DisplayEntry& a, const DisplayEntry& b) { return a.primary && !b.primary; });
    std::vector<MonitorInfo> monitors;
    monitors.reserve(ordered.size());
    for (const DisplayEntry& entry : ordered) {
        MonitorInfo m;
        m.index = static_cast<std::int32_t>(monitors.size());
        m.id = monitor_id(entry.device_name);
        m.left = entry.left;
        m.top = entry.top;
        m.width_px = entry.width;
        m.height_px = entry.height;
        m.width = entry.width;
        m.height = entry.height;
        m.primary = entry.primary;
        m.label =
            dil::bicimle(dil::cevir("Ekran {} ({}x{}){}"), {std::to_string(m.index + 1), std::to_string(m.width_px),
                                                            std::to_string(m.height_px), m.primary ? " • ana" : ""});
        monitors.push_back(std::move(m));
    }
    return monitors;
}

std::optional<MonitorInfo> find_monitor(const std::vector<MonitorInfo>& listed, const MonitorInfo& current) {
    auto found = listed.end();
    if (current.id != 0) {
        found = std::find_if(listed.begin(), listed.end(), [&](const MonitorInfo& m) { return m.id == current.id; });
    }
    if (found == listed.end()) {
        found = std::find_if(listed.begin(), listed.end(),
                             [&](const MonitorInfo& m) { return m.left == current.left && m.top == current.top; });
    }
    if (found == listed.end()) return std::nullopt;
    MonitorInfo result = *found;
    result.index = current.index;
    return result;
}

std::pair<std::uint32_t, std::uint32_t> fit_target(std::uint32_t width, std::uint32_t height, double scale,
                                                   const MonitorInfo& limit) {
    auto side = [scale](std::uint32_t wish, std::int32_t cap) {
        const double scaled = std::clamp(std::round(wish * scale), 0.0, 4294967295.0);
        return std::min(static_cast<std::uint32_t>(scaled), static_cast<std::uint32_t>(std::max(cap, 0)));
    };
    return {side(width, limit.width_px), side(height, limit.height_px)};
}

std::optional<DisplayMode> choose_display_mode(const std::vector<DisplayMode>& modes, const DisplayMode& current,
                                               std::pair<std::uint32_t, std::uint32_t> target) {
    const bool portrait = current.height > current.width;
    std::optional<DisplayMode> best_fit;
    std::optional<DisplayMode> smallest;
    auto area = [](const DisplayMode& m) { return std::uint64_t{m.width} * m.height; };
    auto closer = [&](const DisplayMode& a, const DisplayMode& b) {
        return std::abs(a.frequency - current.frequency) < std::abs(b.frequency - current.frequency);
    };
    // Keeps `mode` in `slot` when it is better by `prefer` or ties with a closer frequency.
    auto offer = [&](std::optional<DisplayMode>& slot, const DisplayMode& mode, bool larger_wins) {
        if (!slot) {
            slot = mode;
            return;
        }
        const auto a = area(mode), b = area(*slot);
        if ((larger_wins ? a > b : a < b) || (a == b && closer(mode, *slot))) slot = mode;
    };
    for (const DisplayMode& mode : modes) {
        if (mode.bits_per_pixel != current.bits_per_pixel || mode.width < 640 || mode.height < 480 ||
            (mode.height > mode.width) != portrait) {
            continue;
        }
        if (mode.width <= target.first && mode.height <= target.second) offer(best_fit, mode, true);
        offer(smallest, mode, false);
    }
    return best_fit ? best_fit : smallest;
}

}  // namespace norvale::platform
