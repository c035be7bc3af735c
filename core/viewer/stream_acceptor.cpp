#include "core/viewer/stream_acceptor.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "proto/streams.hpp"
#include "rt/task.hpp"

namespace norvale::viewer {

rt::awaitable<void> viewer_stream_acceptor(quic::Connection connection, FrameSender frames,
                                           std::shared_ptr<VideoCounters> counters,
                                           std::shared_ptr<SessionFeatures> features) {
    const auto executor = co_await rt::asio::this_coro::executor;
    for (;;) {
        auto accepted = co_await connection.accept_uni();
        if (!accepted) co_return;
        quic::RecvStream stream = std::move(*accepted);
        std::array<std::uint8_t, 1> kind{};
        if (auto read = co_await stream.read_exact(kind); !read) continue;
        switch (static_cast<proto::StreamKind>(kind[0])) {
            case proto::StreamKind::Video: {
                // Detached: the reader ends with its stream, or once the decode thread is gone.
                auto reader = viewer_video_stream(std::move(stream), frames, counters);
                (void)rt::spawn(executor, std::move(reader));
                break;
            }
            case proto::StreamKind::FileList: features->clipboard_files_stream(std::move(stream)); break;
            case proto::StreamKind::Download: features->download_stream(std::move(stream)); break;
            default: break;  // not a kind the host opens: dropped
        }
    }
}

}  // namespace norvale::viewer
