// The receive loop's answer to a viewer's audio wish: what is granted under
// the session's permissions and the host's devices, and what the viewer is
// told about the rest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "proto/session.hpp"

namespace norvale::host {

struct AudioPlan {
    bool system_sound = false;                     // send the host's sound; also the usage mark audio_out
    bool playback = false;                         // play the viewer's microphone; also the usage mark audio_in
    std::vector<proto::host_msg::Notice> notices;  // in this order, one per refused wish
};

// Every refused wish gets its notice each time, unlike the gated features: a
// system sound that `audio_out` forbids, or that the host cannot share (the
// reason `output_missing_text` when there is one), and a microphone that
// `audio_in` forbids. A wish left out switches that direction off silently.
AudioPlan plan_audio(const proto::viewer_msg::AudioRequest& request, const proto::SessionPerms& perms,
                     bool system_sound_possible, const std::optional<std::string>& output_missing_text);

}  // namespace norvale::host
