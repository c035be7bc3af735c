#include "server/mailbox.hpp"

namespace norvale::server {

Mailbox::Mailbox(rt::mpsc::Sender<proto::ServerMsg> queue, FellBehind fell_behind)
    : queue_(std::move(queue)), overflow_(std::make_shared<Overflow>()) {
    overflow_->act = std::move(fell_behind);
}

bool Mailbox::send(proto::ServerMsg message) const {
    const auto sent = queue_.try_send(std::move(message));
    if (sent == rt::mpsc::TrySend::full) std::call_once(overflow_->once, overflow_->act);
    return sent == rt::mpsc::TrySend::sent;
}

std::pair<Mailbox, Outbox> open_mailbox(std::size_t capacity, FellBehind fell_behind) {
    auto [queue, messages] = rt::mpsc::bounded<proto::ServerMsg>(capacity);
    return {Mailbox(std::move(queue), std::move(fell_behind)), std::move(messages)};
}

}  // namespace norvale::server
