#include "core/host/audio_request.hpp"

#include "core/dil/cevrilecek.hpp"
#include "core/host/permission_check.hpp"

namespace norvale::host {

AudioPlan plan_audio(const proto::viewer_msg::AudioRequest& request, const proto::SessionPerms& perms,
                     bool system_sound_possible, const std::optional<std::string>& output_missing_text) {
    AudioPlan plan{.system_sound = request.system_sound && perms.audio_out && system_sound_possible,
                   .playback = request.microphone && perms.audio_in,
                   .notices = {}};
    if (request.system_sound && !plan.system_sound) {
        plan.notices.push_back(!perms.audio_out ? refusal_notice("sistem sesini dinleme")
                                                : proto::host_msg::Notice{output_missing_text.value_or(
                                                      dil::cevrilecek("Bu bilgisayarda sistem sesi paylaşılamıyor"))});
    }
    if (request.microphone && !perms.audio_in) {
        plan.notices.push_back(refusal_notice("mikrofonla konuşma"));
    }
    return plan;
}

}  // namespace norvale::host
