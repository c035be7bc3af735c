#include "base/udp_batch.hpp"

#include <netinet/in.h>
#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace norvale {
namespace {

// sendmmsg takes at most this many messages a call (UIO_MAXIOV).
constexpr std::size_t max_messages_per_call = 1024;

bool same_destination(const sockaddr_storage& known, const sockaddr* to, socklen_t to_length) {
    if (known.ss_family != to->sa_family) return false;
    if (to->sa_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(known);
        const auto& b = *reinterpret_cast<const sockaddr_in*>(to);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (to->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(known);
        const auto& b = *reinterpret_cast<const sockaddr_in6*>(to);
        return a.sin6_port == b.sin6_port && a.sin6_scope_id == b.sin6_scope_id &&
               std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return std::memcmp(&known, to, std::min<std::size_t>(to_length, sizeof known)) == 0;
}

}  // namespace

SendPlan plan_sends(std::span<const QueuedDatagram> queued, bool segmentation) {
    SendPlan plan;
    plan.order.resize(queued.size());
    for (std::size_t i = 0; i < queued.size(); ++i) plan.order[i] = i;
    std::ranges::stable_sort(plan.order, {}, [&](std::size_t i) { return queued[i].destination; });

    const auto at = [&](std::size_t position) -> const QueuedDatagram& { return queued[plan.order[position]]; };
    for (std::size_t first = 0; first < plan.order.size();) {
        const std::size_t segment = at(first).size;
        std::size_t total = segment;
        std::size_t end = first + 1;
        // An empty datagram never joins a segmented send: the kernel cuts
        // segments out of the payload, where it would leave no trace.
        const auto joins = [&](std::size_t next) {
            return segmentation && segment > 0 && at(next).size > 0 && at(next).destination == at(first).destination &&
                   end - first < max_segments && total + at(next).size <= max_segmented_bytes;
        };
        while (end < plan.order.size() && at(end).size == segment && joins(end)) total += at(end++).size;
        if (end < plan.order.size() && at(end).size < segment && joins(end)) total += at(end++).size;
        plan.sends.push_back({first, end - first, segment});
        first = end;
    }
    return plan;
}

bool segmentation_offered(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    return ::getsockopt(fd, SOL_UDP, UDP_SEGMENT, &size, &length) == 0;
}

bool ends_segmentation(int error, InvalidSegmentedSend invalid) {
    if (error == EIO || error == ENOPROTOOPT) return true;
    return error == EINVAL && invalid == InvalidSegmentedSend::refuses_every_send;
}

bool enable_receive_offload(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

UdpReceiveBatch::UdpReceiveBatch(std::size_t capacity, std::size_t slot_size)
    : slot_size_(slot_size),
      slots_(capacity * slot_size),
      controls_(capacity),
      sources_(capacity),
      iovecs_(capacity),
      messages_(capacity) {}

Result<std::size_t> UdpReceiveBatch::receive(int fd) {
    size_ = 0;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        iovecs_[i] = {slots_.data() + i * slot_size_, slot_size_};
        messages_[i] = {};
        messages_[i].msg_hdr.msg_name = &sources_[i];
        messages_[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        messages_[i].msg_hdr.msg_iov = &iovecs_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
        messages_[i].msg_hdr.msg_control = controls_[i].bytes;
        messages_[i].msg_hdr.msg_controllen = sizeof controls_[i].bytes;
    }
    for (;;) {
        const int received =
            ::recvmmsg(fd, messages_.data(), static_cast<unsigned>(messages_.size()), MSG_DONTWAIT, nullptr);
        if (received >= 0) {
            size_ = static_cast<std::size_t>(received);
            return size_;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return fail(Error::from_errno("UDP okunamadı"));
    }
}

std::span<const std::uint8_t> UdpReceiveBatch::datagram(std::size_t index) const {
    return {slots_.data() + index * slot_size_, messages_[index].msg_len};
}

const sockaddr* UdpReceiveBatch::source(std::size_t index) const {
    return reinterpret_cast<const sockaddr*>(&sources_[index]);
}

socklen_t UdpReceiveBatch::source_length(std::size_t index) const { return messages_[index].msg_hdr.msg_namelen; }

std::size_t UdpReceiveBatch::segment_size(std::size_t index) const {
    auto& header = const_cast<msghdr&>(messages_[index].msg_hdr);
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(control), sizeof size);
            if (size > 0) return static_cast<std::size_t>(size);
        }
    }
    return messages_[index].msg_len;
}

UdpSendBatch::UdpSendBatch(int fd, InvalidSegmentedSend invalid)
    : fd_(fd), invalid_(invalid), segmentation_(segmentation_offered(fd)) {}

void UdpSendBatch::add(std::span<const std::uint8_t> datagram, const sockaddr* to, socklen_t to_length) {
    datagrams_.push_back(datagram);
    queued_.push_back({destination_of(to, to_length), datagram.size()});
}

std::size_t UdpSendBatch::destination_of(const sockaddr* to, socklen_t to_length) {
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
        if (same_destination(destinations_[i].address, to, to_length)) return i;
    }
    Destination added{};
    std::memcpy(&added.address, to, std::min<std::size_t>(to_length, sizeof added.address));
    added.length = to_length;
    destinations_.push_back(added);
    return destinations_.size() - 1;
}

void UdpSendBatch::prepare() {
    plan_ = plan_sends(std::span(queued_).subspan(planned_), segmentation_);
    for (auto& index : plan_.order) index += planned_;
    planned_ = queued_.size();
    next_send_ = 0;
    iovecs_.resize(plan_.order.size());
    for (std::size_t k = 0; k < plan_.order.size(); ++k) {
        const auto datagram = datagrams_[plan_.order[k]];
        iovecs_[k] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
    }
    prepared_ = true;
}

bool UdpSendBatch::flush() {
    // Datagrams queued during an unfinished flush get a plan of their own
    // once the one under way is done.
    while (prepared_ || planned_ < queued_.size()) {
        if (!prepared_) prepare();
        while (next_send_ < plan_.sends.size()) {
            if (!send_from(next_send_)) return false;
        }
        prepared_ = false;
    }
    clear();
    return true;
}

// One sendmmsg of the sends from `next` on; false only at a full send buffer.
bool UdpSendBatch::send_from(std::size_t next) {
    const std::size_t count = std::min(plan_.sends.size() - next, max_messages_per_call);
    messages_.assign(count, {});
    controls_.assign(count, {});
    for (std::size_t k = 0; k < count; ++k) {
        const auto& planned = plan_.sends[next + k];
        auto& destination = destinations_[queued_[plan_.order[planned.first]].destination];
        auto& header = messages_[k].msg_hdr;
        header.msg_name = &destination.address;
        header.msg_namelen = destination.length;
        header.msg_iov = &iovecs_[planned.first];
        header.msg_iovlen = planned.count;
        if (planned.count > 1) {
            header.msg_control = controls_[k].bytes;
            header.msg_controllen = sizeof controls_[k].bytes;
            cmsghdr* control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = SOL_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            const auto segment = static_cast<std::uint16_t>(planned.segment);
            std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
        }
    }
    const int sent = ::sendmmsg(fd_, messages_.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
    if (sent > 0) {
        next_send_ += static_cast<std::size_t>(sent);
        return true;
    }
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    const PlannedSend failed = plan_.sends[next];
    if (failed.count == 1) {
        ++next_send_;  // refused: lost, as a datagram on the way may be
        return true;
    }
    // The path takes no segmented send of these: they go one by one.
    if (ends_segmentation(errno, invalid_)) segmentation_ = false;
    std::vector<PlannedSend> singles(failed.count);
    for (std::size_t k = 0; k < failed.count; ++k) {
        singles[k] = {failed.first + k, 1, queued_[plan_.order[failed.first + k]].size};
    }
    plan_.sends.erase(plan_.sends.begin() + static_cast<std::ptrdiff_t>(next));
    plan_.sends.insert(plan_.sends.begin() + static_cast<std::ptrdiff_t>(next), singles.begin(), singles.end());
    return true;
}

void UdpSendBatch::clear() {
    datagrams_.clear();
    queued_.clear();
    destinations_.clear();
    plan_ = {};
    next_send_ = 0;
    prepared_ = false;
    planned_ = 0;
}

}  // namespace norvale
