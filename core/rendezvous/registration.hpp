// Keeping this device registered with the rendezvous server: one connection
// at a time, a keep-alive every 20 s, the viewers the server announces each
// handed to a preparation, and a growing pause after every loss.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/host/registration.hpp"
#include "core/rendezvous/preparation_places.hpp"
#include "core/rendezvous/timings.hpp"
#include "proto/rendezvous.hpp"
#include "proto/wire_texts.hpp"
#include "quic/settings.hpp"
#include "quic/stream.hpp"
#include "rt/mpsc.hpp"

namespace norvale::rendezvous {

// Takes the institution's support-document key (32 bytes) and the ids of
// revoked documents; the store logs its own failures.
using SupportKeyStore = std::function<void(std::vector<std::uint8_t> public_key, std::vector<std::string> revoked)>;

struct RegistrationParts {
    Timings timings{};
    // Where a support key pushed over a pinned connection goes; without a
    // store it is dropped.
    SupportKeyStore support_key{};
    // The announced viewers prepared for at once, shared by every copy of
    // the parts; a request beyond them is answered with `IncomingFailed`
    // (host::busy_text) at once, and no socket is opened for it.
    std::shared_ptr<PreparationPlaces> preparations = std::make_shared<PreparationPlaces>(default_max_preparations);
};

// The pauses between registration attempts: 1, 2, 4, 8, 16, then 30 s;
// 60 s after a failure with a proto::RegistrationRefusal kind (the ID is
// another device's, or the key is refused), and 30 s after that.
class RetryPause {
public:
    // The pause to wait now after `failure`.
    std::chrono::seconds after(const Error& failure);

private:
    std::chrono::seconds next_{1};
};

// One registration attempt: connect, `Register`, the verdict, then serve
// until the connection ends ("bye" close, code 0, once it was accepted).
// Returns only with the reason it ended; a server's refusal is its text,
// with its proto::RegistrationRefusal kind when it is one.
quic::Task<Error> host_registration(config::Config settings, std::shared_ptr<const quic::ServerConfig> server,
                                    host::RegistrationNoticeSender notices, RegistrationParts parts);

// host_registration over and over, until aborted: after each end it logs
// "rendezvous: {}" (warn), reports the text offline and waits its pause.
quic::Task<void> host_registration_task(config::Config settings, std::shared_ptr<const quic::ServerConfig> server,
                                        host::RegistrationNoticeSender notices, RegistrationParts parts);

// The host's registration seam filled with host_registration_task.
host::RegistrationTask registration_task(RegistrationParts parts);

// Writes every queued message as one frame on `send`, in queue order, until
// the queue is closed and drained or a write fails.
quic::Task<void> rendezvous_sender(rt::mpsc::Receiver<proto::ClientMsg> queue, quic::SendStream send);

// Queues a `KeepAlive` every `timings.keep_alive` (the first one that long
// after the start) until the queue is closed.
quic::Task<void> rendezvous_aux_task(rt::mpsc::UnboundedSender<proto::ClientMsg> queue, Timings timings);

}  // namespace norvale::rendezvous
