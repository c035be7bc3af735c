// The sound devices of a PulseAudio server: the system sound is the monitor
// of the default sink, the microphone the default source (unless that is
// itself a monitor), and playback goes to the default sink.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/platform/audio.hpp"

namespace norvale::platform::linux_audio {

// The devices of `server` (a PulseAudio server address such as
// "unix:/run/pulse.sock"); absent means the client library's default, which
// follows PULSE_SERVER.
std::shared_ptr<AudioDevices> pulse_audio_devices(std::optional<std::string> server = std::nullopt);

}  // namespace norvale::platform::linux_audio
