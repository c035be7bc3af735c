#include "core/host/video_stream.hpp"

#include <array>
#include <utility>

#include "core/host/video_sender.hpp"
#include "core/host/video_start.hpp"
#include "proto/streams.hpp"
#include "rt/oneshot.hpp"

namespace norvale::host {
namespace {

constexpr std::size_t frame_queue_capacity = 3;

rt::awaitable<Result<quic::SendStream>> open_video_stream(quic::Connection connection) {
    Result<quic::SendStream> stream = co_await connection.open_uni();
    if (!stream) {
        co_return stream;
    }
    if (Result<void> prioritised = co_await stream->set_priority(video_stream_priority); !prioritised) {
        co_return std::unexpected(std::move(prioritised.error()));
    }
    const std::array kind{static_cast<std::uint8_t>(proto::StreamKind::Video)};
    if (Result<void> written = co_await stream->write_all(kind); !written) {
        co_return std::unexpected(std::move(written.error()));
    }
    co_return stream;
}

// The capture report, told apart from a thread that ended without one.
Result<CaptureStarted> reported(std::optional<CaptureStartReport> report) {
    if (!report) {
        return fail("yakalama başlatılamadı");
    }
    return std::move(*report);
}

// From the capture thread's report on: tells the viewer about the stream,
// opens it and starts its sender in `slot`.
rt::awaitable<Result<void>> connect_video(proto::VideoSettings settings, VideoSession session, VideoSlot& slot,
                                          platform::MonitorInfo shown, std::shared_ptr<VideoFlowState> flow,
                                          FrameReceiver frames, rt::oneshot::Receiver<CaptureStartReport> report) {
    std::optional<CaptureStartReport> outcome = co_await report.recv();
    Result<CaptureStarted> started = reported(std::move(outcome));
    if (!started) {
        co_return std::unexpected(std::move(started.error()));
    }
    session.messages.send(proto::host_msg::StreamSize{
        .width = started->width, .height = started->height, .display = static_cast<std::uint32_t>(shown.index)});
    session.messages.send(encoder_notice(started->encoder_name));

    Result<quic::SendStream> stream = co_await open_video_stream(session.connection);
    if (!stream) {
        co_return std::unexpected(std::move(stream.error()));
    }
    const QualityBitrates bitrates = quality_bitrates(settings.quality);
    const RateTimerConfig rates{
        .fps = clamp_frame_rate(settings.max_fps), .min_bitrate = bitrates.minimum, .max_bitrate = bitrates.maximum};
    const auto executor = co_await rt::asio::this_coro::executor;
    auto sender = rt::spawn(
        executor, host_video_sender(std::move(*stream), flow, std::move(session.connection), std::move(frames), rates));
    slot.run(std::move(flow), std::move(sender));
    co_return Result<void>{};
}

rt::awaitable<Result<void>> launch_video(proto::VideoSettings settings, VideoSession session, VideoSlot& slot) {
    Result<platform::MonitorInfo> chosen = choose_display(session.monitors, settings.display);
    if (!chosen) {
        co_return std::unexpected(std::move(chosen.error()));
    }
    session.current_display->set(*chosen);
    auto flow = std::make_shared<VideoFlowState>(quality_bitrates(settings.quality).start);
    auto [frame_sender, frame_receiver] = rt::mpsc::bounded<capture::EncodedFrame>(frame_queue_capacity);
    auto [report_sender, report_receiver] = rt::oneshot::channel<CaptureStartReport>();
    spawn_capture_thread(CaptureJob{.monitor = *chosen,
                                    .current_display = session.current_display,
                                    .messages = session.messages,
                                    .settings = settings,
                                    .flow = flow,
                                    .frames = std::move(frame_sender),
                                    .events = session.events,
                                    .start_report = std::move(report_sender),
                                    .source = session.capture_source});
    auto connecting = connect_video(settings, std::move(session), slot, *chosen, flow, std::move(frame_receiver),
                                    std::move(report_receiver));
    Result<void> connected = co_await std::move(connecting);
    if (!connected) {
        // A capture thread that already runs must not wait for the picture
        // to change before it notices that nobody takes its frames.
        flow->stop.store(true);
    }
    co_return connected;
}

}  // namespace

void VideoSlot::stop() {
    if (!running_) {
        return;
    }
    running_->flow->stop.store(true);
    running_->sender.abort();
    running_.reset();
}

void VideoSlot::run(std::shared_ptr<VideoFlowState> flow, rt::JoinHandle<Result<void>> sender) {
    stop();
    running_.emplace(Running{std::move(flow), std::move(sender)});
}

rt::awaitable<void> start_video(proto::VideoSettings settings, VideoSession session, VideoSlot& slot) {
    slot.stop();
    session.input.send(input_command::ReleaseAll{});
    const HostMsgSender messages = session.messages;
    auto launching = launch_video(settings, std::move(session), slot);
    const Result<void> started = co_await std::move(launching);
    if (!started) {
        messages.send(start_failure_notice(started.error()));
    }
}

}  // namespace norvale::host
