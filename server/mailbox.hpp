// Where messages for one connected client go; its connection writes them.
// A mailbox holds a bounded number of messages not yet handed to the
// connection: a client that reads slower than its messages come is to be
// closed, not queued for without end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "proto/rendezvous.hpp"
#include "rt/mpsc.hpp"

namespace norvale::server {

// What a full mailbox does about its client, once: close its connection.
using FellBehind = std::function<void()>;

// The sending end, kept by whoever pushes messages to the client.
class Mailbox {
public:
    Mailbox(rt::mpsc::Sender<proto::ServerMsg> queue, FellBehind fell_behind);

    // Queues `message` without waiting. A full mailbox drops it and, the
    // first time, runs its FellBehind on this thread; a gone connection drops
    // it. False when dropped.
    bool send(proto::ServerMsg message) const;

private:
    struct Overflow {
        std::once_flag once;
        FellBehind act;
    };
    rt::mpsc::Sender<proto::ServerMsg> queue_;
    std::shared_ptr<Overflow> overflow_;
};

// The connection's end: the messages to write, which end once every sender
// is gone.
using Outbox = rt::mpsc::Receiver<proto::ServerMsg>;

// A mailbox of `capacity` messages. The connection learns of a client that
// fell behind through `fell_behind` closing it, so that it waits on nothing
// but its messages: a registration is held for as long as its host stays,
// and every wait costs it memory.
std::pair<Mailbox, Outbox> open_mailbox(std::size_t capacity, FellBehind fell_behind);

}  // namespace norvale::server
