#include "server/mailbox.hpp"

namespace norvale::server {

bool Mailbox::send(proto::ServerMsg message) const {
    const auto sent = queue_.try_send(std::move(message));
    if (sent == rt::mpsc::TrySend::full) overflow_->notify_one();
    return sent == rt::mpsc::TrySend::sent;
}

std::pair<Mailbox, Outbox> open_mailbox(std::size_t capacity) {
    auto [queue, messages] = rt::mpsc::bounded<proto::ServerMsg>(capacity);
    auto overflow = std::make_shared<rt::Notify>();
    return {Mailbox(std::move(queue), overflow), Outbox{std::move(messages), std::move(overflow)}};
}

}  // namespace norvale::server
