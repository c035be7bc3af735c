// Where messages for one connected client go; its connection writes them.
// A mailbox holds a bounded number of messages not yet handed to the
// connection: a client that reads slower than its messages come is to be
// closed, not queued for without end.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "proto/rendezvous.hpp"
#include "rt/mpsc.hpp"
#include "rt/notify.hpp"

namespace norvale::server {

// The sending end, kept by whoever pushes messages to the client.
class Mailbox {
public:
    Mailbox(rt::mpsc::Sender<proto::ServerMsg> queue, std::shared_ptr<rt::Notify> overflow)
        : queue_(std::move(queue)), overflow_(std::move(overflow)) {}

    // Queues `message` without waiting. A full mailbox drops it and tells the
    // connection that its client fell behind; a gone connection drops it.
    // False when dropped.
    bool send(proto::ServerMsg message) const;

private:
    rt::mpsc::Sender<proto::ServerMsg> queue_;
    std::shared_ptr<rt::Notify> overflow_;
};

// The connection's end.
struct Outbox {
    rt::mpsc::Receiver<proto::ServerMsg> messages;
    // Notified when a message found the mailbox full.
    std::shared_ptr<rt::Notify> overflow;
};

// A mailbox of `capacity` messages.
std::pair<Mailbox, Outbox> open_mailbox(std::size_t capacity);

}  // namespace norvale::server
