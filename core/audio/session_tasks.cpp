#include "core/audio/session_tasks.hpp"

#include <utility>

#include "rt/time.hpp"

namespace norvale::audio {

rt::awaitable<void> receive_audio_datagrams(quic::Connection connection, std::shared_ptr<SessionAudio> audio) {
    for (;;) {
        auto reading = connection.read_datagram();
        const Result<std::vector<std::uint8_t>> datagram = co_await std::move(reading);
        if (!datagram) co_return;
        (void)audio->on_audio_datagram(*datagram);
    }
}

rt::awaitable<void> fixed_rate_steps(Clock::duration period, std::function<void()> step) {
    auto due = Clock::now();
    for (;;) {
        const auto wait = std::max(due - Clock::now(), Clock::duration::zero());
        co_await rt::sleep(wait);
        step();
        due += period;
    }
}

rt::awaitable<void> bitrate_schedule(std::shared_ptr<SessionAudio> audio) {
    return fixed_rate_steps(bitrate_step, [audio = std::move(audio)] { audio->adapt_audio_bitrate(); });
}

namespace {
rt::awaitable<void> pause_then_step(std::shared_ptr<SessionAudio> audio) {
    for (;;) {
        co_await rt::sleep(bitrate_step);
        audio->adapt_audio_bitrate();
    }
}
}  // namespace

rt::awaitable<void> bitrate_pauses(quic::Connection connection, std::shared_ptr<SessionAudio> audio) {
    auto closing = connection.closed();
    auto stepping = pause_then_step(std::move(audio));
    co_await rt::first_of(std::move(closing), std::move(stepping));
}

}  // namespace norvale::audio
