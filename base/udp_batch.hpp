// Datagrams in and out of a non-blocking UDP socket many at a time: one
// recvmmsg fills a batch of slots, and one sendmmsg sends what was queued,
// with the datagrams for one destination of one size joined into a
// segmented send (UDP GSO) that the kernel cuts back into the same
// datagrams. Each datagram keeps its bytes, its boundaries and its place
// among those queued for the same destination. Plain POSIX, so that every
// socket owner (the relay, a QUIC endpoint) can use it whatever drives its
// waits.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace norvale {

// The most datagrams, and the most payload bytes, one segmented send takes
// on Linux (UDP_MAX_SEGMENTS; an IPv4 UDP datagram's largest payload).
inline constexpr std::size_t max_segments = 64;
inline constexpr std::size_t max_segmented_bytes = 65507;

// A queued datagram as the send plan sees it: which of the batch's distinct
// destinations it goes to, and its size.
struct QueuedDatagram {
    std::size_t destination = 0;
    std::size_t size = 0;
};

// One system-level send: `count` datagrams from position `first` of
// SendPlan::order, all to one destination. With count > 1 they go as one
// segmented send of `segment` bytes each; only the last may be shorter.
struct PlannedSend {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t segment = 0;
};

struct SendPlan {
    // Indices of the queued datagrams, grouped by destination (destinations
    // in the order of their first datagram), each destination's in the order
    // they were queued.
    std::vector<std::size_t> order;
    std::vector<PlannedSend> sends;
};

// How `queued` goes out: every datagram in exactly one send; with
// `segmentation`, consecutive datagrams of one destination and one size
// (the last of a run may be shorter) share a send of at most max_segments
// datagrams and max_segmented_bytes; without it, one send each.
SendPlan plan_sends(std::span<const QueuedDatagram> queued, bool segmentation);

// Whether the kernel offers segmented sends (UDP_SEGMENT) on `fd`.
bool segmentation_offered(int fd);

// What a segmented send the system refused with EINVAL says about later
// ones. The system says so for a segment over the path's MTU and for a
// segment count or size it does not take: an owner whose sends vary (a
// relay forwarding what it gets) may find the next send taken, while one
// that sends runs of the same sizes again and again (a QUIC endpoint) would
// only be refused each time.
enum class InvalidSegmentedSend { refuses_that_send, refuses_every_send };

// Whether a segmented send refused with `error` means that no later one
// will be taken, so that every datagram goes alone from then on. A device
// without checksum offload (EIO) and a kernel without the option
// (ENOPROTOOPT) refuse every one.
bool ends_segmentation(int error, InvalidSegmentedSend invalid);

// Asks the kernel to join runs of equal datagrams from one sender into one
// received slot (UDP_GRO); false where it does not offer it.
bool enable_receive_offload(int fd);

// Up to `capacity` received datagrams at a time, each in a slot of
// `slot_size` bytes; a longer datagram is cut to the slot, so a caller that
// refuses datagrams over N bytes takes slots of N + 1 to see them as such.
// On a socket with receive offload a slot may hold a run of datagrams of
// segment_size bytes each (the last may be shorter).
class UdpReceiveBatch {
public:
    UdpReceiveBatch(std::size_t capacity, std::size_t slot_size);

    // Takes what `fd` holds, up to capacity datagrams, without waiting, and
    // returns how many (0: nothing waiting). An interrupted call is retried.
    // Errors: the system's error text ("UDP okunamadı: ..."), also when the
    // socket reports a failure of an earlier send, which the call clears;
    // the batch is then empty.
    Result<std::size_t> receive(int fd);

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return messages_.size(); }
    std::span<const std::uint8_t> datagram(std::size_t index) const;
    const sockaddr* source(std::size_t index) const;
    socklen_t source_length(std::size_t index) const;
    // The size of the datagrams the slot's run was joined from; the slot's
    // whole length when it holds one datagram.
    std::size_t segment_size(std::size_t index) const;

private:
    struct alignas(cmsghdr) OffloadControl {
        std::uint8_t bytes[CMSG_SPACE(sizeof(int))];
    };
    std::size_t slot_size_;
    std::vector<std::uint8_t> slots_;
    std::vector<OffloadControl> controls_;
    std::vector<sockaddr_storage> sources_;
    std::vector<iovec> iovecs_;
    std::vector<mmsghdr> messages_;
    std::size_t size_ = 0;
};

// Datagrams queued for `fd` and sent together by flush. It does not copy
// them: each datagram's bytes stay where they are until it is sent.
class UdpSendBatch {
public:
    // Segmented sends are used where the kernel offers them on `fd`, until
    // a refusal ends them (ends_segmentation).
    explicit UdpSendBatch(int fd, InvalidSegmentedSend invalid = InvalidSegmentedSend::refuses_that_send);

    // Queues `datagram` for `to`. While a flush is unfinished (it returned
    // false) it goes after the rest of that one.
    void add(std::span<const std::uint8_t> datagram, const sockaddr* to, socklen_t to_length);
    bool empty() const noexcept { return queued_.empty(); }

    // Sends what is queued, by plan_sends. A segmented send the path refuses
    // (no offload on its device, a segment over its MTU) is sent again one
    // datagram at a time; a datagram the system refuses (no route, a
    // firewall) is dropped and its neighbours still go. Returns false when
    // the socket's send buffer is full: what is left stays queued for the
    // next flush, once the socket is writable. True when everything went;
    // the batch is then empty.
    bool flush();

private:
    struct Destination {
        sockaddr_storage address;
        socklen_t length;
    };
    struct alignas(cmsghdr) SegmentControl {
        std::uint8_t bytes[CMSG_SPACE(sizeof(std::uint16_t))];
    };
    std::size_t destination_of(const sockaddr* to, socklen_t to_length);
    void prepare();
    bool send_from(std::size_t next);
    void clear();

    int fd_;
    InvalidSegmentedSend invalid_;
    bool segmentation_;
    std::vector<std::span<const std::uint8_t>> datagrams_;
    std::vector<QueuedDatagram> queued_;
    std::vector<Destination> destinations_;
    // The plan of the flush under way, the first of its sends not yet done,
    // and how many of the queued datagrams it or an earlier one took in.
    SendPlan plan_;
    std::size_t next_send_ = 0;
    bool prepared_ = false;
    std::size_t planned_ = 0;
    std::vector<iovec> iovecs_;
    std::vector<mmsghdr> messages_;
    std::vector<SegmentControl> controls_;
};

}  // namespace norvale
