#include "tests/support/recording_input.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/overloaded.hpp"

namespace norvale::testing {
namespace {

std::string describe(const platform::InputEvent& event) {
    return std::visit(
        Overloaded{
            [](const platform::PointerMove& m) { return fmt::format("move {},{}", m.x, m.y); },
            [](const platform::Button& b) {
                return fmt::format("button {} {} {},{}", b.button, b.down ? "down" : "up", b.x, b.y);
            },
            [](const platform::Scroll& s) { return fmt::format("scroll {},{}", s.dx, s.dy); },
            [](const platform::Key& k) { return fmt::format("key {} {}", k.key, k.down ? "down" : "up"); },
            [](const platform::Text& t) { return fmt::format("text {}", t.text); },
            [](const platform::ReleaseAll&) { return std::string("release_held"); },
        },
        event);
}

std::string where(const platform::DisplayRect& d) {
    return fmt::format(" @{},{} {}x{}", d.left, d.top, d.width, d.height);
}

}  // namespace

std::vector<std::string> InputScript::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

void InputScript::leave_notice(std::string text) {
    const std::lock_guard lock(mutex_);
    notices_.push_back(std::move(text));
}

void InputScript::record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::optional<std::string> InputScript::take_notice() {
    const std::lock_guard lock(mutex_);
    if (notices_.empty()) return std::nullopt;
    std::string text = std::move(notices_.front());
    notices_.pop_front();
    return text;
}

void RecordingInput::inject_event(const platform::InputEvent& event, const platform::DisplayRect& display) {
    script_->record(describe(event) + where(display));
}

void RecordingInput::release_all_inputs(const platform::DisplayRect& display) {
    script_->record("release_all" + where(display));
}

void RecordingInput::send_ctrl_alt_del() { script_->record("ctrl_alt_del"); }

Result<void> RecordingInput::lock_workstation() {
    script_->record("lock");
    return fail("kilitlenemedi");
}

std::optional<std::string> RecordingInput::take_input_notice() { return script_->take_notice(); }

}  // namespace norvale::testing
