#include "core/viewer/video.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/capture/video_decoder.hpp"
#include "core/yuv/convert.hpp"
#include "proto/frame.hpp"
#include "rt/task.hpp"

namespace norvale::viewer {
namespace {

constexpr std::string_view log_target = "norvale_core::viewer";

std::uint32_t elapsed_us(std::chrono::steady_clock::time_point since) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since);
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(elapsed.count(), std::numeric_limits<std::uint32_t>::max()));
}

void acknowledge(const ViewerMsgSender& messages, std::uint64_t seq, std::uint32_t handling_us) {
    messages.send(proto::viewer_msg::FrameAck{.frame = seq, .handling_us = handling_us});
}

}  // namespace

rt::awaitable<Result<void>> viewer_video_stream(quic::RecvStream stream, FrameSender frames,
                                                std::shared_ptr<VideoCounters> counters) {
    for (;;) {
        auto frame = co_await proto::read_video_frame(stream);
        if (!frame) co_return std::unexpected(std::move(frame.error()));
        counters->video_bytes.fetch_add(frame->picture.size(), std::memory_order_relaxed);
        if (!frames.send(ReceivedFrame{.header = frame->header, .data = std::move(frame->picture)}))
            co_return Result<void>{};
    }
}

void decode_thread(FrameReceiver frames, ViewerMsgSender messages, std::shared_ptr<VideoCounters> counters,
                   std::shared_ptr<ViewerShared> shared, Repaint repaint) {
    auto created = capture::VideoDecoder::create();
    if (!created) {
        log::error(log_target, fmt::format("çözücü: {}", created.error().full_text()));
        return;
    }
    capture::VideoDecoder decoder = std::move(*created);
    std::optional<ReceivedFrame> pending;
    bool waiting_for_keyframe = false;
    std::vector<std::uint8_t> rgba;

    for (;;) {
        std::optional<ReceivedFrame> current = std::exchange(pending, std::nullopt);
        if (!current) current = frames.blocking_recv();
        if (!current) return;
        if (auto next = frames.try_recv()) pending = std::move(*next);
        // Only the newest frame of a backlog is shown; the others are still
        // decoded, because the frames after them refer to them.
        const bool present = !pending;
        const std::uint64_t seq = current->header.seq;

        if (waiting_for_keyframe && !current->header.keyframe) {
            acknowledge(messages, seq, 0);
            continue;
        }

        const auto start = std::chrono::steady_clock::now();
        auto decoded = decoder.decode(current->data);
        if (!decoded) {
            log::warn(log_target, fmt::format("{}; anahtar kare isteniyor", decoded.error().full_text()));
            messages.send(proto::viewer_msg::KeyframeRequest{});
            waiting_for_keyframe = true;
        } else if (const auto& picture = *decoded) {
            if (present) {
                yuv::i420_to_rgba(*picture, rgba);
            }
            counters->last_decode_us.store(elapsed_us(start), std::memory_order_relaxed);
            counters->frames_decoded.fetch_add(1, std::memory_order_relaxed);
            if (present) {
                shared->publish(rgba, picture->width, picture->height, seq);
                repaint();
            }
            waiting_for_keyframe = false;
        }
        acknowledge(messages, seq, elapsed_us(start));
    }
}

void start_decode_thread(FrameReceiver frames, ViewerMsgSender messages, std::shared_ptr<VideoCounters> counters,
                         std::shared_ptr<ViewerShared> shared, Repaint repaint) {
    start_detached_thread("norvale-decode", "çözme iş parçacığı başlatılamadı",
                          [frames = std::move(frames), messages = std::move(messages), counters = std::move(counters),
                           shared = std::move(shared), repaint = std::move(repaint)]() mutable {
                              decode_thread(std::move(frames), std::move(messages), std::move(counters),
                                            std::move(shared), std::move(repaint));
                          });
}

}  // namespace norvale::viewer
