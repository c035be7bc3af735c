// The small asynchronous tasks around a session's audio object that both
// ends run: handing every datagram in, and stepping the bitrates.
#pragma once

#include <functional>
#include <memory>

#include "core/audio/session_audio.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"

namespace norvale::audio {

// The interval of the bitrate steps.
inline constexpr auto bitrate_step = std::chrono::milliseconds(400);

// Hands every datagram of `connection` to `audio` until receiving fails.
rt::awaitable<void> receive_audio_datagrams(quic::Connection connection, std::shared_ptr<SessionAudio> audio);

// Runs `step` every `period` on a fixed schedule, the first at once: steps
// that fall due while the task is held up (a step that took long included)
// follow one after another.
rt::awaitable<void> fixed_rate_steps(Clock::duration period, std::function<void()> step);

// The host's bitrate steps: fixed_rate_steps of adapt_audio_bitrate.
rt::awaitable<void> bitrate_schedule(std::shared_ptr<SessionAudio> audio);

// Steps the bitrates 400 ms after the end of each previous step, the first
// 400 ms after the start, until the connection has closed.
rt::awaitable<void> bitrate_pauses(quic::Connection connection, std::shared_ptr<SessionAudio> audio);

}  // namespace norvale::audio
