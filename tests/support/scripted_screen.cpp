#include "tests/support/scripted_screen.hpp"

#include <utility>

namespace norvale::testing {

host::CaptureSource ScriptedScreen::source() {
    return {
        .start = [this](const platform::MonitorInfo& monitor,
                        const capture::CaptureSettings& settings) -> Result<std::unique_ptr<capture::ScreenCapturer>> {
            const std::lock_guard lock(mutex_);
            starts_.push_back({monitor, settings});
            if (!start_failures_.empty()) {
                Error failure = std::move(start_failures_.front());
                start_failures_.erase(start_failures_.begin());
                return std::unexpected(std::move(failure));
            }
            return std::make_unique<RecordingCapturer>(script);
        },
        .refresh = [this](const platform::MonitorInfo& monitor) -> std::optional<platform::MonitorInfo> {
            const std::lock_guard lock(mutex_);
            return display_now_.value_or(monitor);
        }};
}

void ScriptedScreen::fail_next_start(std::string text) {
    const std::lock_guard lock(mutex_);
    start_failures_.emplace_back(std::move(text));
}

void ScriptedScreen::change_display(platform::MonitorInfo now) {
    const std::lock_guard lock(mutex_);
    display_now_ = std::move(now);
}

std::vector<ScriptedScreen::Start> ScriptedScreen::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

}  // namespace norvale::testing
