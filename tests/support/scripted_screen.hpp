// Test support: a scripted screen for the host's capture thread: capturers
// that record into one script, a display the test can move or resize, and
// starts that fail when the test says so.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host/capture_thread.hpp"
#include "tests/support/recording_capturer.hpp"

namespace norvale::testing {

class ScriptedScreen {
public:
    // Capturers and display look-ups of this screen; it must outlive them.
    host::CaptureSource source();

    // The next start fails with `text`.
    void fail_next_start(std::string text);
    // What the display reads as from now on (until then: as it was asked).
    void change_display(platform::MonitorInfo now);

    struct Start {
        platform::MonitorInfo monitor;
        capture::CaptureSettings settings;
    };
    // Every start so far, failed ones included.
    std::vector<Start> starts() const;

    // Shared by every capturer of this screen.
    const std::shared_ptr<CapturerScript> script = std::make_shared<CapturerScript>();

private:
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
    std::vector<Error> start_failures_;
    std::optional<platform::MonitorInfo> display_now_;
};

}  // namespace norvale::testing
