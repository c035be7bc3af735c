#include "core/host/session_services.hpp"

#include <utility>

#include "core/dil/cevrilecek.hpp"

namespace norvale::host {

void SessionFeatures::clipboard_text(std::string) {}

void SessionFeatures::clipboard_files_request() {
    context_.messages.send(proto::host_msg::Notice{dil::cevrilecek("Uzak panoda dosya yok")});
}

void SessionFeatures::file_request(proto::ViewerMsg) {}

void SessionFeatures::file_list_stream(quic::RecvStream) {}

void SessionFeatures::upload_stream(quic::RecvStream) {}

AudioDevices SessionFeatures::audio_devices() { return {}; }

void SessionFeatures::set_playback(bool) {}

void SessionFeatures::report_audio(bool) { context_.shared->send_event(audio_state()); }

void SessionFeatures::permissions_changed(const proto::SessionPerms&) {}

rt::awaitable<Result<void>> SessionFeatures::switch_microphone(bool) { co_return Result<void>{}; }

host_event::AudioState SessionFeatures::audio_state() {
    return {.session_id = context_.session_id, .system_sound = false, .microphone = false};
}

std::shared_ptr<SessionFeatures> start_session_features(const std::shared_ptr<const SessionServices>& services,
                                                        SessionContext context) {
    if (services) {
        return services->start(std::move(context));
    }
    return std::make_shared<SessionFeatures>(std::move(context));
}

}  // namespace norvale::host
