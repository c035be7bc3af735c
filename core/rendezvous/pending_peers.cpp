#include "core/rendezvous/pending_peers.hpp"

#include <optional>
#include <utility>

namespace norvale::rendezvous {

PendingPeer::PendingPeer(PendingPeer&& other) noexcept
    : peers_(std::exchange(other.peers_, {})), session_(other.session_), serial_(other.serial_) {}

PendingPeer::~PendingPeer() {
    if (const auto peers = peers_.lock()) peers->release(session_, serial_);
}

PeerSlot PendingPeers::open(std::uint64_t session) {
    auto [slot, answer] = rt::oneshot::channel<proto::ServerMsg>();
    std::optional<Entry> replaced;  // its slot closes once the lock is released
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(lock_);
        serial = ++next_serial_;
        if (auto found = entries_.find(session); found != entries_.end()) {
            replaced.emplace(std::move(found->second));
            entries_.erase(found);
        }
        entries_.emplace(session, Entry{serial, std::move(slot)});
    }
    return PeerSlot{std::move(answer), PendingPeer(weak_from_this(), session, serial)};
}

bool PendingPeers::deliver(proto::server_msg::PeerCandidates candidates) {
    std::optional<Entry> entry;
    {
        std::lock_guard lock(lock_);
        auto found = entries_.find(candidates.session);
        if (found == entries_.end()) return false;
        entry.emplace(std::move(found->second));
        entries_.erase(found);
    }
    // A preparation that is already gone drops it.
    (void)entry->slot.send(std::move(candidates));
    return true;
}

std::size_t PendingPeers::size() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

void PendingPeers::release(std::uint64_t session, std::uint64_t serial) {
    std::optional<Entry> entry;
    std::lock_guard lock(lock_);
    auto found = entries_.find(session);
    if (found == entries_.end() || found->second.serial != serial) return;
    entry.emplace(std::move(found->second));
    entries_.erase(found);
}

}  // namespace norvale::rendezvous
