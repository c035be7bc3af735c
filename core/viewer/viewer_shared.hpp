// What a viewer session shares with its window: the newest decoded picture,
// the count of pictures published, and the window's repaint request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace norvale::viewer {

// Asks the window to draw a new frame soon; safe to call from any thread.
using Repaint = std::function<void()>;

struct DecodedPicture {
    std::vector<std::uint8_t> rgba;  // R, G, B, A per pixel, rows of `width` pixels
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t seq = 0;  // the frame's sequence number on its video stream
};

// Written by the decode thread, read by the window. The lock guards only the
// picture and is held just for a buffer exchange or a copy; `frame_seq` rises
// while it is held, so a reader that sees a new count and then locks finds at
// least that picture.
class ViewerShared {
public:
    // Pictures published so far; read without the lock.
    std::uint64_t frame_seq() const { return frame_seq_.load(std::memory_order_acquire); }

    // Puts `rgba` in as the newest picture and hands back, in `rgba`, the
    // buffer of the picture it replaces (empty for the first), so that the
    // writer's next conversion reuses it.
    void publish(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, std::uint64_t seq);

    // A copy of the newest picture; nothing before the first. The picture
    // stays published.
    std::optional<DecodedPicture> copy_picture() const;

    // Hands the newest picture to `read` under the lock, so that a window
    // converts it straight into its own buffer without a copy of its own;
    // false, without a call, before the first. `read` must not publish.
    bool read_picture(const std::function<void(const DecodedPicture&)>& read) const;

private:
    mutable std::mutex mutex_;
    std::optional<DecodedPicture> frame_;
    std::atomic<std::uint64_t> frame_seq_{0};
};

}  // namespace norvale::viewer
