// The one writer of a session's control stream once the session runs: it
// takes the session's messages for the viewer from their channel and writes
// them in channel order.
#pragma once

#include "proto/session.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// Writes each message and waits until it is written before taking the next.
// Ends when every sender is gone and the queue is drained, finishing the
// stream so that the viewer sees an orderly end, or at the first failed
// write (dropped without a log line; later messages are lost).
rt::awaitable<void> host_message_sender(rt::mpsc::Receiver<proto::HostMsg> messages, quic::SendStream control);

}  // namespace norvale::host
