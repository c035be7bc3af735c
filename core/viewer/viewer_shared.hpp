// What a viewer session shares with its window: the newest decoded picture,
// the count of pictures published, the buffers the window is done with, and
// the window's repaint request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "qel-cizici/ui-yazilim/rgba.hpp"

namespace norvale::viewer {

// Asks the window to draw a new frame soon; safe to call from any thread.
using Repaint = std::function<void()>;

// A picture's texels in the type the window's texture takes, so that the
// decoder's buffer becomes the texture's image as it is.
using Texels = std::vector<ui_yazilim::Rgba>;

// The bytes of `texels` in memory order (R, G, B, A per texel), for code
// that writes or reads them as bytes: an object's bytes may be accessed through
// unsigned char, so no texel is read as another type.
std::span<std::uint8_t> texel_bytes(Texels& texels);

struct DecodedPicture {
    Texels texels;  // rows of `width` texels, all opaque (so premultiplied as they are)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t seq = 0;  // the frame's sequence number on its video stream
};

// The buffers handed back by the window that the slot keeps for the
// writer; a window hands back one per picture it takes, so two cover a
// writer a picture ahead, and any more are freed.
inline constexpr std::size_t kept_spare_buffers = 2;

// Written by the decode thread, read by the window. Each buffer has one
// owner at a time: the writer's, the slot's newest picture, the window's
// (until its painter has copied it) or a spare the slot keeps, so the
// writer never writes a buffer someone else reads. The lock guards only the
// picture and the spares and is held just for a buffer exchange or a copy;
// `frame_seq` rises while it is held, so a reader that sees a new count and
// then locks finds at least that picture.
class ViewerShared {
public:
    // Pictures published so far; read without the lock.
    std::uint64_t frame_seq() const { return frame_seq_.load(std::memory_order_acquire); }

    // Puts `texels` in as the newest picture and hands back, in `texels`, a
    // buffer for the writer's next conversion: that of the picture it
    // replaces while nobody took it, else a spare, else an empty one.
    void publish(Texels& texels, std::uint32_t width, std::uint32_t height, std::uint64_t seq);

    // A copy of the newest picture while the slot holds it: nothing before
    // the first, nor once it was taken. The picture stays in the slot.
    std::optional<DecodedPicture> copy_picture() const;

    // Takes the newest picture out of the slot, its buffer now the
    // caller's; nothing before the first or when none came since the last
    // take. `spare` (empty: none) is a buffer the caller reads no more,
    // kept for the writer's next picture.
    std::optional<DecodedPicture> take_picture(Texels spare);

private:
    mutable std::mutex mutex_;
    std::optional<DecodedPicture> frame_;
    std::vector<Texels> spares_;
    std::atomic<std::uint64_t> frame_seq_{0};
};

}  // namespace norvale::viewer
