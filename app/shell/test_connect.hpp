// The diagnostic connection (--test-connect): a viewer session without
// window that prints what the session reports for a number of seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/viewer/events.hpp"
#include "rt/runtime.hpp"

namespace norvale::app {

// What one session event makes the diagnostic connection do.
struct DiagnosticStep {
    std::vector<std::string> lines;
    std::vector<viewer::ViewerCommand> commands;
    bool ends = false;
};

// The printing loop's state and rules, without its channels and clock: the
// caller passes each event with the time since the run began and the number
// of pictures decoded so far. Text from the host has its control characters
// escaped. NORVALE_TEST_FETCH and NORVALE_TEST_RES are read at the events
// they act on.
class DiagnosticLog {
public:
    DiagnosticLog(std::uint64_t seconds, std::vector<std::string> files);

    DiagnosticStep on_event(const viewer::ViewerEvent& event, std::chrono::milliseconds elapsed,
                            std::uint64_t pictures);

private:
    void on_connected(const viewer::viewer_event::Connected& event, std::chrono::milliseconds elapsed,
                      DiagnosticStep& step);
    void on_frame_stats(const viewer::viewer_event::FrameStats& event, std::chrono::milliseconds elapsed,
                        std::uint64_t pictures, DiagnosticStep& step);

    std::uint64_t seconds_;
    std::vector<std::string> files_;
    std::optional<std::chrono::milliseconds> connected_at_;
    bool first_picture_seen_ = false;
};

// The `Resize` asked for by a NORVALE_TEST_RES value "WxH": two unsigned
// 32-bit decimals split at the first lower-case x, each with an optional
// leading plus; nothing for any other value.
std::optional<viewer::viewer_command::Resize> requested_resolution(std::string_view value);

// Runs the diagnostic connection to `target` and blocks until its session
// ended, its event channel closed or `seconds` + 15 s passed since the
// start ("zaman aşımı"). Once connected for `seconds`, each statistics
// report asks the session to close. The password is used, never printed or
// logged. Whatever happens, the process then ends with success.
void run_test_connect(std::unique_ptr<rt::Runtime> runtime, config::Config settings, std::string target,
                      std::optional<std::string> password, std::uint64_t seconds, std::vector<std::string> files);

}  // namespace norvale::app
