#include "core/host/video_start.hpp"

#include <algorithm>

#include "core/dil/dil.hpp"

namespace norvale::host {

Result<platform::MonitorInfo> choose_display(const std::vector<platform::MonitorInfo>& monitors, std::uint32_t index) {
    if (monitors.empty()) {
        return fail("paylaşılacak ekran yok");
    }
    const auto match = std::ranges::find_if(monitors, [index](const platform::MonitorInfo& m) {
        return m.index >= 0 && static_cast<std::uint32_t>(m.index) == index;
    });
    return match != monitors.end() ? *match : monitors.front();
}

proto::host_msg::Notice encoder_notice(std::string_view encoder_name) {
    return {dil::yer_tutuculari_doldur(dil::cevrilecek("Kodlayıcı: {}"), {encoder_name})};
}

proto::host_msg::Notice start_failure_notice(const Error& failure) {
    const std::string text = failure.full_text();
    return {dil::yer_tutuculari_doldur(dil::cevrilecek("Ekran paylaşılamıyor: {}"), {std::string_view(text)})};
}

}  // namespace norvale::host
