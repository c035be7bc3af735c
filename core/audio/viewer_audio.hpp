// A viewer session's audio: the host's sound played while switched on, at
// the chosen volume, and this viewer's microphone sent on request. Its
// methods are the audio calls of the viewer's session-feature seam.
#pragma once

#include <memory>

#include "core/audio/session_audio.hpp"
#include "core/platform/audio.hpp"
#include "core/viewer/features.hpp"
#include "rt/asio.hpp"
#include "rt/task_group.hpp"

namespace norvale::audio {

class ViewerSessionAudio {
public:
    // Sets the context's volume and starts receiving the session's datagrams
    // and stepping its bitrate on `executor`; both end with the connection
    // or with this object.
    ViewerSessionAudio(viewer::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                       rt::Executor executor);

    void set_volume(float level);
    // Off stops the host's sound at once; on lets it play again.
    void set_playback(bool on);
    // Switches the microphone on the blocking pool, then tells the window
    // AudioState with `system_sound` as the host's sound and the
    // microphone's error, if any.
    void report_audio(bool system_sound, bool microphone);

private:
    viewer::SessionContext context_;
    std::shared_ptr<SessionAudio> audio_;
    rt::TaskGroup tasks_;
};

}  // namespace norvale::audio
