// The small asynchronous tasks around a session's audio object that both
// ends run: handing every datagram in, and stepping the bitrates.
#pragma once

#include <memory>

#include "core/audio/session_audio.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"

namespace norvale::audio {

// The interval of the bitrate steps.
inline constexpr auto bitrate_step = std::chrono::milliseconds(400);

// Hands every datagram of `connection` to `audio` until receiving fails.
rt::awaitable<void> receive_audio_datagrams(quic::Connection connection, std::shared_ptr<SessionAudio> audio);

// Steps the bitrates on a fixed schedule, the first step at once: steps that
// fall due while the task is held up follow one after another.
rt::awaitable<void> bitrate_schedule(std::shared_ptr<SessionAudio> audio);

// Steps the bitrates 400 ms after the end of each previous step, the first
// 400 ms after the start, until the connection has closed.
rt::awaitable<void> bitrate_pauses(quic::Connection connection, std::shared_ptr<SessionAudio> audio);

}  // namespace norvale::audio
