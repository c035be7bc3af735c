#include "core/audio/viewer_audio.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/audio/session_tasks.hpp"
#include "rt/runtime.hpp"

namespace norvale::audio {

namespace {
rt::awaitable<void> switch_microphone(std::shared_ptr<SessionAudio> audio, viewer::EventSink sink, bool remote,
                                      bool on) {
    auto switching = rt::run_blocking([audio, on] { return audio->set_microphone_send(on); });
    const Result<void> switched = co_await std::move(switching);
    std::optional<std::string> error;
    if (!switched) error = switched.error().full_text();
    sink.push_and_repaint(viewer::viewer_event::AudioState{
        .remote = remote, .microphone = audio->session_audio_state().microphone, .error = std::move(error)});
}
}  // namespace

ViewerSessionAudio::ViewerSessionAudio(viewer::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                                       rt::Executor executor)
    : context_(std::move(context)),
      audio_(SessionAudio::create(context_.connection, std::move(devices))),
      tasks_(std::move(executor)) {
    audio_->set_audio_volume(context_.audio_level);
    tasks_.spawn(receive_audio_datagrams(context_.connection, audio_));
    tasks_.spawn(bitrate_pauses(context_.connection, audio_));
}

void ViewerSessionAudio::set_volume(float level) { audio_->set_audio_volume(level); }

void ViewerSessionAudio::set_playback(bool on) { audio_->set_audio_playback(on); }

void ViewerSessionAudio::report_audio(bool system_sound, bool microphone) {
    tasks_.spawn(switch_microphone(audio_, context_.sink, system_sound, microphone));
}

}  // namespace norvale::audio
