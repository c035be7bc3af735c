// Test support: an input injector that records what it is asked to do, for
// tests of code that drives the platform's input.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/input.hpp"

namespace norvale::testing {

// What the injectors made from it share with the test; thread-safe, so the
// test can watch an injector another thread drives.
class InputScript {
public:
    // One line per call, e.g. "key 7 down @0,0 1920x1080", "move 0.5,0.25
    // @...", "button 1 up 0.1,0.2 @...", "scroll 0,-1 @...", "text abc @...",
    // "release_held @...", "release_all @...", "ctrl_alt_del", "lock".
    std::vector<std::string> calls() const;
    // Left as the refusal notice after the next call, once.
    void leave_notice(std::string text);

private:
    friend class RecordingInput;
    void record(std::string call);
    std::optional<std::string> take_notice();

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::deque<std::string> notices_;
};

class RecordingInput final : public platform::PlatformInput {
public:
    explicit RecordingInput(std::shared_ptr<InputScript> script) : script_(std::move(script)) {}

    void inject_event(const platform::InputEvent& event, const platform::DisplayRect& display) override;
    void release_all_inputs(const platform::DisplayRect& display) override;
    void send_ctrl_alt_del() override;
    Result<void> lock_workstation() override;
    std::optional<std::string> take_input_notice() override;

private:
    std::shared_ptr<InputScript> script_;
};

}  // namespace norvale::testing
