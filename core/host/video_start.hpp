// The decisions of a video start: which display to show and the texts the
// viewer gets about the stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/platform/display.hpp"
#include "proto/session.hpp"

namespace norvale::host {

// The first listed display with `index`, else the first listed; the error
// "paylaşılacak ekran yok" when none is listed.
Result<platform::MonitorInfo> choose_display(const std::vector<platform::MonitorInfo>& monitors, std::uint32_t index);

// "Kodlayıcı: {}" naming the encoder; sent untranslated.
proto::host_msg::Notice encoder_notice(std::string_view encoder_name);

// "Ekran paylaşılamıyor: {}" with the failure's full text; the viewer
// translates it.
proto::host_msg::Notice start_failure_notice(const Error& failure);

}  // namespace norvale::host
