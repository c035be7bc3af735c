// A host session's audio: the viewer's microphone played here while the
// permissions allow it, this computer's sound and microphone sent on
// request, and the window told what is being sent. Its methods are the
// audio calls of the host's session-feature seam.
#pragma once

#include <memory>

#include "base/error.hpp"
#include "core/audio/session_audio.hpp"
#include "core/host/session_services.hpp"
#include "core/platform/audio.hpp"
#include "rt/asio.hpp"
#include "rt/task_group.hpp"

namespace norvale::audio {

class HostSessionAudio {
public:
    // Starts receiving the session's datagrams and stepping its bitrates on
    // `executor`; both end with the connection or with this object.
    HostSessionAudio(host::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                     rt::Executor executor);

    // Which of this computer's sound the session may share; asks the sound
    // server (at most 5 s), so call it from a blocking job.
    host::AudioDevices audio_devices();
    // The viewer's microphone is played while on; off releases the playback.
    void set_playback(bool on);
    // Switches sending this computer's sound on its own task, tells the
    // viewer "Ses paylaşılamadı: {}" when it fails, then the window the
    // session's AudioState.
    void report_audio(bool system_sound);
    // Stops what the new permissions withdraw: playback without `audio_in`,
    // the system sound without `audio_out`; the microphone keeps going.
    void permissions_changed(const proto::SessionPerms& perms);
    // Switches this computer's microphone on the blocking pool.
    rt::awaitable<Result<void>> switch_microphone(bool on);
    host::host_event::AudioState audio_state();

private:
    host::SessionContext context_;
    std::shared_ptr<platform::AudioDevices> devices_;
    std::shared_ptr<SessionAudio> audio_;
    rt::TaskGroup tasks_;
};

}  // namespace norvale::audio
