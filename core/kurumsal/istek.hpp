// One question to the institution server and its one answer: every
// institution feature asks through `kurum_istegi`, on a connection of its
// own that lives for that exchange only.
#pragma once

#include <chrono>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "proto/rendezvous.hpp"
#include "quic/connection.hpp"

namespace norvale::kurum {

// How long the server has for its answer, from the moment the request is
// written.
inline constexpr std::chrono::seconds yanit_suresi{30};

// Connects to the settings' `server` as the registration does
// (`rendezvous::rendezvous_connect`, whose errors pass through), writes
// `istek` as one frame and leaves the sending half open, reads one reply
// frame (at most 64 MiB, refused before anything is allocated), closes with
// code 0 and "bye" and returns the reply whatever its variant: the caller
// judges it. Errors besides the connection's:
// - "Kurumsal sunucu tanımlı değil" (translated) when `server` is blank;
//   nothing is opened then;
// - "Sunucu yanıt vermedi" (translated) when no whole reply came within
//   `yanit_suresi`;
// - the stream's, the frame's ("çerçeve çok büyük: {}") or the decoding's.
// A failed exchange is dropped without the close.
quic::Task<Result<proto::ServerMsg>> kurum_istegi(config::Config settings, proto::ClientMsg istek);

}  // namespace norvale::kurum
