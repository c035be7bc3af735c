// Test support: a screen capturer that records every call it gets and hands
// out scripted results, for tests of code that drives a capturer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/capture/screen_capturer.hpp"

namespace norvale::testing {

// What the capturers made from it share with the test. Thread-safe, so a test
// can watch a capturer that another thread drives.
class CapturerScript {
public:
    // Results for the next `next_frame` calls, in order; once they are used
    // up every call yields no picture.
    void queue(Result<std::optional<capture::EncodedFrame>> result);

    // The calls so far other than `next_frame`, as "request_keyframe",
    // "set_bitrate 600000", "set_congested true" or "set_congested false".
    std::vector<std::string> calls() const;
    void clear_calls();
    std::size_t next_frame_calls() const;

    // What the capturers report of themselves; "test encoder", 64 × 64 unless set.
    void describe(std::string encoder_name, std::pair<std::uint32_t, std::uint32_t> frame_size);

private:
    friend class RecordingCapturer;
    Result<std::optional<capture::EncodedFrame>> take();
    void record(std::string call);

    mutable std::mutex mutex_;
    std::deque<Result<std::optional<capture::EncodedFrame>>> results_;
    std::vector<std::string> calls_;
    std::size_t next_frame_calls_ = 0;
    std::string encoder_name_ = "test encoder";
    std::pair<std::uint32_t, std::uint32_t> frame_size_{64, 64};
};

// A capturer that only records; with a fresh script it never yields a picture.
class RecordingCapturer final : public capture::ScreenCapturer {
public:
    explicit RecordingCapturer(std::shared_ptr<CapturerScript> script = std::make_shared<CapturerScript>());

    Result<std::optional<capture::EncodedFrame>> next_frame(std::chrono::nanoseconds timeout) override;
    void request_keyframe() override;
    void set_bitrate(std::uint32_t bitrate) override;
    void set_congested(bool congested) override;
    std::string encoder_name() const override;
    std::pair<std::uint32_t, std::uint32_t> frame_size() const override;

    CapturerScript& script() { return *script_; }

private:
    std::shared_ptr<CapturerScript> script_;
};

}  // namespace norvale::testing
