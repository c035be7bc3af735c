#include "core/audio/host_audio.hpp"

#include <string>
#include <utility>

#include "core/audio/session_tasks.hpp"
#include "core/dil/dil.hpp"
#include "rt/runtime.hpp"

namespace norvale::audio {

namespace {
rt::awaitable<void> share_system_sound(std::shared_ptr<SessionAudio> audio, host::SessionContext context, bool wanted) {
    auto switching = rt::run_blocking([audio, wanted] { return audio->set_system_audio_send(wanted); });
    const Result<void> switched = co_await std::move(switching);
    if (!switched) {
        context.messages.send(proto::host_msg::Notice{
            dil::yer_tutuculari_doldur(dil::cevrilecek("Ses paylaşılamadı: {}"), {switched.error().full_text()})});
    }
    const AudioSending sending = audio->session_audio_state();
    context.shared->send_event(host::host_event::AudioState{
        .session_id = context.session_id, .system_sound = sending.system_sound, .microphone = sending.microphone});
}
}  // namespace

HostSessionAudio::HostSessionAudio(host::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                                   rt::Executor executor)
    : context_(std::move(context)),
      devices_(devices),
      audio_(SessionAudio::create(context_.connection, std::move(devices))),
      tasks_(std::move(executor)) {
    tasks_.spawn(receive_audio_datagrams(context_.connection, audio_));
    tasks_.spawn(bitrate_schedule(audio_));
}

host::AudioDevices HostSessionAudio::audio_devices() {
    const platform::SesAygitlari found = devices_->ses_aygiti_var_mi();
    return {.system_sound_possible = found.sistem_sesi, .output_missing_text = found.uyari};
}

void HostSessionAudio::set_playback(bool on) { audio_->set_audio_playback(on); }

void HostSessionAudio::report_audio(bool system_sound) {
    tasks_.spawn(share_system_sound(audio_, context_, system_sound));
}

void HostSessionAudio::permissions_changed(const proto::SessionPerms& perms) {
    audio_->set_audio_playback(perms.audio_in);
    if (!perms.audio_out) (void)audio_->set_system_audio_send(false);
}

rt::awaitable<Result<void>> HostSessionAudio::switch_microphone(bool on) {
    auto switching = rt::run_blocking([audio = audio_, on] { return audio->set_microphone_send(on); });
    Result<void> switched = co_await std::move(switching);
    co_return switched;
}

host::host_event::AudioState HostSessionAudio::audio_state() {
    const AudioSending sending = audio_->session_audio_state();
    return {.session_id = context_.session_id, .system_sound = sending.system_sound, .microphone = sending.microphone};
}

}  // namespace norvale::audio
