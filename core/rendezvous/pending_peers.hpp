// The registration's slots for the peer candidates its preparations wait
// for, one per introduced session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "proto/rendezvous.hpp"
#include "rt/oneshot.hpp"

namespace norvale::rendezvous {

class PendingPeers;

// A preparation's hold on its session's slot: the entry goes when the hold
// is dropped, so a preparation that ends or gives up leaves nothing behind,
// unless a newer request for the session has taken the slot meanwhile.
class PendingPeer {
public:
    PendingPeer(PendingPeer&& other) noexcept;
    PendingPeer& operator=(PendingPeer&&) = delete;
    ~PendingPeer();

private:
    friend class PendingPeers;
    PendingPeer(std::weak_ptr<PendingPeers> peers, std::uint64_t session, std::uint64_t serial)
        : peers_(std::move(peers)), session_(session), serial_(serial) {}

    std::weak_ptr<PendingPeers> peers_;
    std::uint64_t session_;
    std::uint64_t serial_;
};

// What a preparation waits on: the peer's candidates, or the slot closed
// (the registration ended, or a newer request took the session).
struct PeerSlot {
    rt::oneshot::Receiver<proto::ServerMsg> answer;
    PendingPeer hold;
};

// Shared by the serve loop and the holds of its preparations; dropping the
// serve loop's reference closes every slot still open. Every operation
// takes the lock briefly.
class PendingPeers : public std::enable_shared_from_this<PendingPeers> {
public:
    // A slot for `session`; a slot an earlier request of the same session
    // still holds is closed.
    PeerSlot open(std::uint64_t session);
    // Hands `candidates` to the slot of its session and removes the entry.
    // False, dropping the message, when no slot is open for the session.
    bool deliver(proto::server_msg::PeerCandidates candidates);
    // Open slots.
    std::size_t size() const;

private:
    friend class PendingPeer;
    struct Entry {
        std::uint64_t serial;
        rt::oneshot::Sender<proto::ServerMsg> slot;
    };
    void release(std::uint64_t session, std::uint64_t serial);

    mutable std::mutex lock_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t next_serial_ = 0;
};

}  // namespace norvale::rendezvous
