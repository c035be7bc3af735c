#include "base/udp_batch.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace norvale {
namespace {

std::vector<QueuedDatagram> queue(std::initializer_list<std::pair<std::size_t, std::size_t>> datagrams) {
    std::vector<QueuedDatagram> queued;
    for (const auto& [destination, size] : datagrams) queued.push_back({destination, size});
    return queued;
}

std::vector<QueuedDatagram> same(std::size_t count, std::size_t size) {
    return std::vector<QueuedDatagram>(count, QueuedDatagram{0, size});
}

// A send as the plan gives it: the queued positions it carries, and its
// segment size when it is a segmented one (0 for one datagram).
struct Send {
    std::vector<std::size_t> datagrams;
    std::size_t segment;
    bool operator==(const Send&) const = default;
};

std::vector<Send> sends_of(const SendPlan& plan) {
    std::vector<Send> sends;
    for (const auto& send : plan.sends) {
        Send described{{}, send.count > 1 ? send.segment : 0};
        for (std::size_t k = send.first; k < send.first + send.count; ++k) described.datagrams.push_back(plan.order[k]);
        sends.push_back(described);
    }
    return sends;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> indices;
    for (std::size_t i = from; i < to; ++i) indices.push_back(i);
    return indices;
}

TEST(SendPlan, JoinsRunsOfOneDestinationAndOneSizeWithinTheKernelsBounds) {
    struct Case {
        const char* name;
        std::vector<QueuedDatagram> queued;
        bool segmentation;
        std::vector<Send> sends;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, true, {}},
        {"one datagram", queue({{0, 1200}}), true, {{{0}, 0}}},
        {"one size, shorter last", queue({{0, 1200}, {0, 1200}, {0, 700}}), true, {{{0, 1, 2}, 1200}}},
        {"a shorter one ends its run",
         queue({{0, 1200}, {0, 700}, {0, 1200}, {0, 1200}}),
         true,
         {{{0, 1}, 1200}, {{2, 3}, 1200}}},
        {"a longer one starts a run", queue({{0, 700}, {0, 1200}, {0, 1200}}), true, {{{0}, 0}, {{1, 2}, 1200}}},
        {"destinations interleaved keep their own order",
         queue({{0, 100}, {1, 100}, {0, 100}, {1, 100}, {0, 100}}),
         true,
         {{{0, 2, 4}, 100}, {{1, 3}, 100}}},
        {"empty datagrams never join",
         queue({{0, 0}, {0, 0}, {0, 100}, {0, 0}}),
         true,
         {{{0}, 0}, {{1}, 0}, {{2}, 0}, {{3}, 0}}},
        {"no segmentation: one send each, by destination",
         queue({{1, 100}, {0, 100}, {1, 100}}),
         false,
         {{{1}, 0}, {{0}, 0}, {{2}, 0}}},
        {"at most max_segments a send",
         same(max_segments + 1, 100),
         true,
         {{range(0, max_segments), 100}, {{max_segments}, 0}}},
        // 44 datagrams of 1472 bytes are 64768 bytes; a 45th would pass 65507.
        {"at most max_segmented_bytes a send", same(46, 1472), true, {{range(0, 44), 1472}, {{44, 45}, 1472}}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_sends(c.queued, c.segmentation);
        EXPECT_EQ(sends_of(plan), c.sends) << c.name;
        for (const auto& send : plan.sends) {
            std::size_t bytes = 0;
            for (std::size_t k = send.first; k < send.first + send.count; ++k) bytes += c.queued[plan.order[k]].size;
            EXPECT_LE(bytes, send.count > 1 ? max_segmented_bytes : bytes) << c.name;
        }
    }
}

UniqueFd bound_socket() {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

sockaddr_in address_of(const UniqueFd& fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
}

const sockaddr* as_sockaddr(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// Datagram `index` of a flow: its number in its first bytes, a size that
// varies in runs so that sends are cut and joined, its number's byte after.
std::vector<std::uint8_t> numbered(std::size_t flow, std::size_t index) {
    const std::size_t size = index % 7 == 6 ? 300 + index : 1200;
    std::vector<std::uint8_t> datagram(size, static_cast<std::uint8_t>(index));
    datagram[0] = static_cast<std::uint8_t>(flow);
    datagram[1] = static_cast<std::uint8_t>(index);
    return datagram;
}

// What `fd` receives until `count` datagrams came or a second passed, and
// whatever else has arrived by then.
std::vector<std::vector<std::uint8_t>> receive_all(const UniqueFd& fd, std::size_t count,
                                                   sockaddr_in* source = nullptr) {
    UdpReceiveBatch batch(8, 2048);
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (;;) {
        pollfd waiting{fd.get(), POLLIN, 0};
        if (::poll(&waiting, 1, datagrams.size() < count ? 1000 : 0) != 1) break;
        const auto received = batch.receive(fd.get());
        EXPECT_TRUE(received);
        for (std::size_t i = 0; received && i < *received; ++i) {
            const auto data = batch.datagram(i);
            datagrams.emplace_back(data.begin(), data.end());
            if (source) std::memcpy(source, batch.source(i), sizeof *source);
        }
    }
    return datagrams;
}

// Sends three interleaved flows, with datagrams to a refused destination
// among them, in one flush from `sender`; each flow's datagrams arrive
// whole, once, in order.
void expect_flows_arrive(const UniqueFd& sender, const char* name) {
    std::vector<UniqueFd> receivers;
    for (int i = 0; i < 3; ++i) receivers.push_back(bound_socket());
    // Port 0 is refused by the system for every datagram sent to it, alone
    // or as a segmented send.
    sockaddr_in refused = address_of(receivers[0]);
    refused.sin_port = 0;
    const std::vector<std::uint8_t> refused_datagram(1200, 0xee);

    constexpr std::size_t per_flow = 40;
    // (Each datagram's bytes stay put while the outer vectors grow.)
    std::vector<std::vector<std::vector<std::uint8_t>>> sent(receivers.size());
    UdpSendBatch batch(sender.get());
    for (std::size_t index = 0; index < per_flow; ++index) {
        for (std::size_t flow = 0; flow < receivers.size(); ++flow) {
            sent[flow].push_back(numbered(flow, index));
            const auto to = address_of(receivers[flow]);
            batch.add(sent[flow].back(), as_sockaddr(to), sizeof to);
            if (index % 5 == 0) batch.add(refused_datagram, as_sockaddr(refused), sizeof refused);
        }
    }
    EXPECT_TRUE(batch.flush()) << name;
    EXPECT_TRUE(batch.empty()) << name;

    for (std::size_t flow = 0; flow < receivers.size(); ++flow) {
        sockaddr_in source{};
        EXPECT_EQ(receive_all(receivers[flow], per_flow, &source), sent[flow]) << name << ", flow " << flow;
        EXPECT_EQ(source.sin_port, address_of(sender).sin_port) << name;
    }
}

TEST(SendPlan, ARefusedSegmentedSendEndsSegmentationOnlyWhereLaterOnesWouldBeRefusedToo) {
    struct Case {
        int error;
        InvalidSegmentedSend invalid;
        bool ends;
    };
    const std::vector<Case> cases = {
        {EIO, InvalidSegmentedSend::refuses_that_send, true},
        {ENOPROTOOPT, InvalidSegmentedSend::refuses_that_send, true},
        {EINVAL, InvalidSegmentedSend::refuses_that_send, false},
        {EINVAL, InvalidSegmentedSend::refuses_every_send, true},
        {EMSGSIZE, InvalidSegmentedSend::refuses_every_send, false},
        {EPERM, InvalidSegmentedSend::refuses_every_send, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ends_segmentation(c.error, c.invalid), c.ends)
            << std::strerror(c.error) << (c.invalid == InvalidSegmentedSend::refuses_every_send ? ", every" : ", that");
    }
}

TEST(UdpBatches, EveryDatagramArrivesWholeAndInOrderPerDestinationAmidRefusedOnes) {
    expect_flows_arrive(bound_socket(), "a path that takes segmented sends");
    // Without UDP checksums the kernel refuses every segmented send, as a
    // device without checksum offload does; single datagrams still go.
    const auto unchecked = bound_socket();
    const int on = 1;
    ASSERT_EQ(::setsockopt(unchecked.get(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
    expect_flows_arrive(unchecked, "a path that refuses segmented sends");
}

TEST(UdpBatches, AReceiveTakesAtMostItsCapacityAndCutsWhatOutgrowsASlot) {
    const auto sender = bound_socket();
    const auto receiver = bound_socket();
    const auto to = address_of(receiver);
    const std::vector<std::uint8_t> small(100, 1);
    const std::vector<std::uint8_t> large(300, 2);
    for (int i = 0; i < 5; ++i) {
        const auto& datagram = i == 2 ? large : small;
        ASSERT_EQ(::sendto(sender.get(), datagram.data(), datagram.size(), 0, as_sockaddr(to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    UdpReceiveBatch batch(4, 201);
    pollfd waiting{receiver.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 1000), 1);
    EXPECT_EQ(batch.receive(receiver.get()), 4u);
    EXPECT_EQ(batch.datagram(1).size(), 100u);
    EXPECT_EQ(batch.datagram(2).size(), 201u);  // one byte over the 200 its owner takes: seen as too long
    EXPECT_EQ(batch.receive(receiver.get()), 1u);
    EXPECT_EQ(batch.receive(receiver.get()), 0u);
    EXPECT_EQ(batch.size(), 0u);
}

TEST(UdpBatches, AnOffloadedReceiveGivesTheSegmentSizeOfTheRunItJoined) {
    const auto sender = bound_socket();
    const auto receiver = bound_socket();
    if (!segmentation_offered(sender.get()) || !enable_receive_offload(receiver.get())) {
        GTEST_SKIP() << "no segmentation offload here";
    }
    const auto to = address_of(receiver);
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t i = 0; i < 5; ++i) sent.emplace_back(i == 4 ? 500 : 1200, static_cast<std::uint8_t>(i));
    UdpSendBatch batch(sender.get());
    for (const auto& datagram : sent) batch.add(datagram, as_sockaddr(to), sizeof to);
    ASSERT_TRUE(batch.flush());

    UdpReceiveBatch received(2, 65536);
    pollfd waiting{receiver.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 1000), 1);
    ASSERT_EQ(received.receive(receiver.get()), 1u);
    const auto run = received.datagram(0);
    const std::size_t segment = received.segment_size(0);
    EXPECT_EQ(segment, 1200u);
    std::vector<std::vector<std::uint8_t>> split;
    for (std::size_t at = 0; at < run.size(); at += segment) {
        const auto piece = run.subspan(at, std::min(segment, run.size() - at));
        split.emplace_back(piece.begin(), piece.end());
    }
    EXPECT_EQ(split, sent);
}

}  // namespace
}  // namespace norvale
