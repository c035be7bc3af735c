// The arithmetic and fixed messages of a session's set-up: what the viewer is
// told of the host's displays, what follows `Accepted` for each protocol, the
// display a session starts on, and the size of the encoded picture.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/capture/screen_capturer.hpp"
#include "core/platform/display.hpp"
#include "proto/session.hpp"

namespace norvale::host {

// One `DisplayInfo` per monitor, in list order.
std::vector<proto::DisplayInfo> display_infos(const std::vector<platform::MonitorInfo>& monitors);

// The display a session shows and maps input to until the viewer picks one:
// the first listed, or a 1 × 1 primary stand-in when there is none.
platform::MonitorInfo initial_display(const std::vector<platform::MonitorInfo>& monitors);

// The messages written right after `Accepted`, in order: the remote-desktop
// warning when the host runs inside one, `HostInfo` from protocol 3 on and
// `Permissions` from protocol 4 on.
std::vector<proto::HostMsg> announcements(std::uint32_t protocol, bool in_remote_desktop, bool allow_resize,
                                          const proto::SessionPerms& perms);

// The encoded picture for a display of `width_px` × `height_px`: at most the
// viewer's `max_width` (1..4095; anything else means 4096) and 2304 lines,
// aspect kept, at least 64 × 64 and even in both directions.
std::pair<std::uint32_t, std::uint32_t> encoder_picture_size(std::uint32_t max_width, std::int32_t width_px,
                                                             std::int32_t height_px);

// `settings` made ready to capture `monitor` at `bitrate`: picture size as
// above; the frame-rate limit and pointer flag stay as the caller set them.
void fit_capture_settings(capture::CaptureSettings& settings, std::uint32_t max_width,
                          const platform::MonitorInfo& monitor, std::uint32_t bitrate);

}  // namespace norvale::host
