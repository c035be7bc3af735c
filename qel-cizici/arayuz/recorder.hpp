// UiFrames in a file, for replaying a window's frames through any painter
// in tests and benchmarks. A recording is a header and then each frame,
// length first, every number little-endian.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "qel-cizici/arayuz/frame.hpp"

namespace qel_cizici {

std::string encode_frame(const UiFrame& frame);
// Fails with "kare kaydı bozuk" for bytes `encode_frame` did not make:
// cut short, with trailing bytes, or with counts beyond the bytes there are.
norvale::Result<UiFrame> decode_frame(std::string_view bytes);

class FrameRecorder {
public:
    // Creates or replaces the recording at `path`.
    static norvale::Result<FrameRecorder> create(const std::filesystem::path& path);
    norvale::Result<void> write(const UiFrame& frame);

private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit FrameRecorder(std::unique_ptr<std::FILE, CloseFile> file) : file_(std::move(file)) {}

    std::unique_ptr<std::FILE, CloseFile> file_;
};

// Every frame of the recording at `path`, in order.
norvale::Result<std::vector<UiFrame>> read_recording(const std::filesystem::path& path);

}  // namespace qel_cizici
