#include "tests/support/recording_capturer.hpp"

namespace norvale::testing {

void CapturerScript::queue(Result<std::optional<capture::EncodedFrame>> result) {
    const std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
}

std::vector<std::string> CapturerScript::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

void CapturerScript::clear_calls() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
}

std::size_t CapturerScript::next_frame_calls() const {
    const std::lock_guard lock(mutex_);
    return next_frame_calls_;
}

void CapturerScript::describe(std::string encoder_name, std::pair<std::uint32_t, std::uint32_t> frame_size) {
    const std::lock_guard lock(mutex_);
    encoder_name_ = std::move(encoder_name);
    frame_size_ = frame_size;
}

Result<std::optional<capture::EncodedFrame>> CapturerScript::take() {
    const std::lock_guard lock(mutex_);
    ++next_frame_calls_;
    if (results_.empty()) {
        return std::nullopt;
    }
    auto result = std::move(results_.front());
    results_.pop_front();
    return result;
}

void CapturerScript::record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

RecordingCapturer::RecordingCapturer(std::shared_ptr<CapturerScript> script) : script_(std::move(script)) {}

Result<std::optional<capture::EncodedFrame>> RecordingCapturer::next_frame(std::chrono::nanoseconds) {
    return script_->take();
}

void RecordingCapturer::request_keyframe() { script_->record("request_keyframe"); }

void RecordingCapturer::set_bitrate(std::uint32_t bitrate) {
    script_->record("set_bitrate " + std::to_string(bitrate));
}

void RecordingCapturer::set_congested(bool congested) {
    script_->record(congested ? "set_congested true" : "set_congested false");
}

std::string RecordingCapturer::encoder_name() const {
    const std::lock_guard lock(script_->mutex_);
    return script_->encoder_name_;
}

std::pair<std::uint32_t, std::uint32_t> RecordingCapturer::frame_size() const {
    const std::lock_guard lock(script_->mutex_);
    return script_->frame_size_;
}

}  // namespace norvale::testing
