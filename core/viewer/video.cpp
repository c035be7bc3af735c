#include "core/viewer/video.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <span>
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

// The decode thread's loop, with what it keeps from one frame to the next.
class FrameDecoder {
public:
    FrameDecoder(capture::VideoDecoder decoder, FrameReceiver frames, ViewerMsgSender messages,
                 std::shared_ptr<VideoCounters> counters, std::shared_ptr<ViewerShared> shared, Repaint repaint)
        : decoder_(std::move(decoder)),
          frames_(std::move(frames)),
          messages_(std::move(messages)),
          counters_(std::move(counters)),
          shared_(std::move(shared)),
          repaint_(std::move(repaint)) {}

    void run() {
        while (std::optional<ReceivedFrame> current = next_frame()) {
            // Only the newest frame of a backlog is shown; the others are
            // still decoded, because the frames after them refer to them.
            handle(*current, !pending_);
        }
    }

private:
    // The frame held back, else the next one to come; the one after it is
    // held back when it is there already. Nothing once the channel is
    // closed and drained.
    std::optional<ReceivedFrame> next_frame() {
        std::optional<ReceivedFrame> current = std::exchange(pending_, std::nullopt);
        if (!current) current = frames_.blocking_recv();
        if (!current) return current;
        if (auto next = frames_.try_recv()) pending_ = std::move(*next);
        return current;
    }

    // Every frame is acknowledged once; while a key frame is awaited, the
    // frames before it are acknowledged without being decoded.
    void handle(const ReceivedFrame& frame, bool present) {
        const std::uint64_t seq = frame.header.seq;
        if (waiting_for_keyframe_ && !frame.header.keyframe) {
            acknowledge(messages_, seq, 0);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        decode(frame.data, seq, present, start);
        acknowledge(messages_, seq, elapsed_us(start));
    }

    // A frame the decoder fails on asks the host for a key frame.
    void decode(std::span<const std::uint8_t> data, std::uint64_t seq, bool present,
                std::chrono::steady_clock::time_point start) {
        auto decoded = decoder_.decode(data);
        if (!decoded) {
            log::warn(log_target, fmt::format("{}; anahtar kare isteniyor", decoded.error().full_text()));
            messages_.send(proto::viewer_msg::KeyframeRequest{});
            waiting_for_keyframe_ = true;
            return;
        }
        if (!*decoded) return;  // the decoder wants more data first
        const capture::DecodedPicture& picture = **decoded;
        if (present) {
            texels_.resize(std::size_t{picture.width} * picture.height);
            yuv::i420_to_rgba(picture, texel_bytes(texels_));
        }
        counters_->last_decode_us.store(elapsed_us(start), std::memory_order_relaxed);
        counters_->frames_decoded.fetch_add(1, std::memory_order_relaxed);
        if (present) {
            shared_->publish(texels_, picture.width, picture.height, seq);
            repaint_();
        }
        waiting_for_keyframe_ = false;
    }

    capture::VideoDecoder decoder_;
    FrameReceiver frames_;
    const ViewerMsgSender messages_;
    const std::shared_ptr<VideoCounters> counters_;
    const std::shared_ptr<ViewerShared> shared_;
    const Repaint repaint_;
    std::optional<ReceivedFrame> pending_;
    bool waiting_for_keyframe_ = false;
    Texels texels_;  // the buffer the slot handed back, written by nobody else, for the next picture
};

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
    FrameDecoder decoder(std::move(*created), std::move(frames), std::move(messages), std::move(counters),
                         std::move(shared), std::move(repaint));
    decoder.run();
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
