#include "core/capture/pacing.hpp"

namespace norvale::capture {

bool take_resend(PacingState& state) {
    if (state.congested || !(state.pending || state.resend) || !state.has_picture) return false;
    state.pending = false;
    state.resend = false;
    return true;
}

bool encode_after_capture(PacingState& state, bool changed, Clock::time_point now) {
    if (changed) {
        state.refresh_count = 0;
        if (state.congested) {
            state.pending = true;
            return false;
        }
        return true;
    }
    if (state.congested || state.refresh_count >= max_refreshes) return false;
    if (now - state.last_encode <= refresh_interval) return false;
    ++state.refresh_count;
    return true;
}

}  // namespace norvale::capture
