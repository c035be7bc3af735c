// The host's displays: listing them with stable ids and labels, finding one
// again after a change, and fitting its mode to the viewer's window for a
// while. Coordinates and sizes are physical pixels on the virtual desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace norvale::platform {

struct MonitorInfo {
    std::string label;     // "Ekran 1 (1920x1080) • ana"
    std::uint64_t id = 0;  // monitor_id of the device name; never 0 for a listed display
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    std::int32_t index = 0;  // position in the list, 0 normally the primary display
    std::int32_t width_px = 0;
    std::int32_t height_px = 0;
    bool primary = false;
};

// FNV-1a 64 over the name with ASCII letters upper-cased; 0 becomes 1.
std::uint64_t monitor_id(std::string_view device_name);

// One display as the system reports it, before ordering and numbering.
struct DisplayEntry {
    std::string device_name;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool primary = false;
};

// Primary displays first (a stable sort), then ids, indices and labels.
std::vector<MonitorInfo> number_monitors(const std::vector<DisplayEntry>& entries);

// The listed display that `current` names: same id (when not 0), else the
// same origin; its record carries `current`'s index.
std::optional<MonitorInfo> find_monitor(const std::vector<MonitorInfo>& listed, const MonitorInfo& current);

// One display mode of an output.
struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits_per_pixel = 0;
    double frequency = 0;  // Hz
};

// The size a wish in logical pixels asks for at `scale`, capped by `limit`
// (the display before the first change).
std::pair<std::uint32_t, std::uint32_t> fit_target(std::uint32_t width, std::uint32_t height, double scale,
                                                   const MonitorInfo& limit);

// The mode to set for `target`: the largest eligible mode within it, else the
// smallest eligible mode; eligible means the current depth, at least 640 × 480
// and the current orientation. Among equal areas a later mode wins only with a
// frequency strictly closer to the current one. Nothing when none is eligible.
std::optional<DisplayMode> choose_display_mode(const std::vector<DisplayMode>& modes, const DisplayMode& current,
                                               std::pair<std::uint32_t, std::uint32_t> target);

// The process's one-time set-up before displays are used.
void ensure_dpi_awareness();

// Every display (possibly none); displays that cannot be read are left out.
std::vector<MonitorInfo> list_monitors();

// `current` as the system shows it now, or nothing when it is gone.
std::optional<MonitorInfo> refresh_monitor(const MonitorInfo& current);

// The system's device name of that display, or nothing.
std::optional<std::string> monitor_device_name(const MonitorInfo& monitor);

// Sets a temporary mode fitted to the viewer's wish (logical pixels), never
// above `limit`'s size. Nothing when the mode stays as it is. The mode to go
// back to is recorded first, outside the process where the system needs it,
// and put back by restore_display_mode, when the process ends in order, or by
// restore_leftover_display_modes at the next start after a crash.
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> fit_display_mode(const MonitorInfo& monitor,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height,
                                                                                const MonitorInfo& limit);

// Puts the display back to the mode it had before the first fit. Never fails.
void restore_display_mode(const MonitorInfo& monitor);

// Puts back the modes that an earlier host process fitted and could not
// restore because it crashed or was killed. The host's start-up calls it once,
// before its first fit_display_mode. Never fails.
void restore_leftover_display_modes();

}  // namespace norvale::platform
