// EndpointCore: the UDP socket, routing by connection ID, accepting, and
// batched sends with segmentation offload.
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <sodium.h>

#include <boost/asio/bind_executor.hpp>
#include <ngtcp2/ngtcp2_crypto.h>

#include "base/log.hpp"
#include "quic/detail/core.hpp"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace norvale::quic::detail {

namespace {

constexpr std::string_view log_target = log::library_target::quic;
constexpr std::size_t cid_length = 18;
// How one recvmmsg call lays out the datagrams it takes. With receive
// offload a slot takes a run of equal datagrams from one sender at once (a
// segmented send on loopback arrives whole), so slots are as large as a
// UDP datagram can be.
struct ReceiveLayout {
    std::size_t slots;
    std::size_t slot_size;
};
constexpr ReceiveLayout plain_receive{32, 2048};
constexpr ReceiveLayout offloaded_receive{8, 65536};
constexpr std::size_t receive_batch = 32;
constexpr std::size_t max_segments = 64;
// RFC 9000 §14.1: a client pads the datagrams of its Initials to this size.
constexpr std::size_t min_initial_datagram = 1200;
// A Retry or a stateless CONNECTION_CLOSE: long header, two IDs, a token.
constexpr std::size_t stateless_packet_size = 256;
// An IPv4 UDP datagram's largest payload bounds a segmented send.
constexpr std::size_t max_segmented_bytes = 65507;

// The size of the datagrams a received run was coalesced from, when receive
// offload coalesced it.
std::optional<std::size_t> received_segment_size(const msghdr& message) {
    for (const cmsghdr* cm = CMSG_FIRSTHDR(&message); cm != nullptr;
         cm = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(cm))) {
        if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(cm), sizeof size);
            if (size > 0) return static_cast<std::size_t>(size);
        }
    }
    return std::nullopt;
}

}  // namespace

EndpointTurn::EndpointTurn(EndpointCore& endpoint) : endpoint_(endpoint) { ++endpoint_.turn_depth_; }

EndpointTurn::~EndpointTurn() {
    if (endpoint_.turn_depth_ == 1) {
        // Still inside the turn: flushes asked for by what a flush delivers
        // join this loop.
        while (!endpoint_.turn_flushes_.empty()) {
            auto batch = std::exchange(endpoint_.turn_flushes_, {});
            for (auto& conn : batch) {
                if (conn->flush_requested) conn->flush();
            }
        }
        endpoint_.publish_stats();
    }
    --endpoint_.turn_depth_;
}

EndpointCore::EndpointCore(boost::asio::ip::udp::socket s, std::shared_ptr<const ServerConfig> server_config)
    : strand(boost::asio::make_strand(s.get_executor())),
      socket(std::move(s)),
      server(std::move(server_config)) {
    if (server) retry_tokens_.emplace(server->admission().retry_token_lifetime);
    const int on = 1;
    gro_ = ::setsockopt(socket.native_handle(), SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
    const ReceiveLayout layout = gro_ ? offloaded_receive : plain_receive;
    rx_buffer_.resize(layout.slots * layout.slot_size);
}

void EndpointCore::start() { arm_read(); }

void EndpointCore::arm_read() {
    if (closed) return;
    socket.async_wait(boost::asio::ip::udp::socket::wait_read,
                      boost::asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
                          if (!ec) self->on_readable();
                      }));
}

void EndpointCore::on_readable() {
    receive_ready();
    arm_read();
}

void EndpointCore::receive_ready() {
    if (closed) return;
    auto turn = open_turn();
    const ReceiveLayout layout = gro_ ? offloaded_receive : plain_receive;
    std::array<mmsghdr, receive_batch> messages{};
    std::array<iovec, receive_batch> iov{};
    std::array<sockaddr_storage, receive_batch> from{};
    struct alignas(cmsghdr) Control {
        std::array<char, CMSG_SPACE(sizeof(int))> bytes;
    };
    std::array<Control, receive_batch> control{};
    for (int round = 0; round < 16 && !closed; ++round) {
        for (std::size_t i = 0; i < layout.slots; ++i) {
            iov[i] = {rx_buffer_.data() + i * layout.slot_size, layout.slot_size};
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = control[i].bytes.data();
            messages[i].msg_hdr.msg_controllen = control[i].bytes.size();
        }
        int n = ::recvmmsg(socket.native_handle(), messages.data(), static_cast<unsigned>(layout.slots), MSG_DONTWAIT,
                           nullptr);
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                log::debug(log_target, "UDP okuma hatası", {{"errno", errno}});
            }
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            boost::asio::ip::udp::endpoint peer;
            std::memcpy(peer.data(), &from[i],
                        std::min<std::size_t>(messages[i].msg_hdr.msg_namelen, sizeof(sockaddr_storage)));
            const std::span<const std::uint8_t> run(rx_buffer_.data() + i * layout.slot_size, messages[i].msg_len);
            const std::size_t segment = received_segment_size(messages[i].msg_hdr).value_or(run.size());
            for (std::size_t at = 0; at < run.size(); at += segment) {
                on_datagram(peer, run.subspan(at, std::min(segment, run.size() - at)));
            }
        }
        if (static_cast<std::size_t>(n) < layout.slots) break;
    }
    deliver_received();
}

void EndpointCore::deliver_received() {
    auto touched = std::exchange(rx_touched_, {});
    for (auto& conn : touched) {
        conn->deliver_events();
        conn->flush();
    }
}

Result<std::shared_ptr<ConnectionCore>> EndpointCore::open_client(const ClientConfig& config,
                                                                  const boost::asio::ip::udp::endpoint& remote,
                                                                  const std::string& server_name) {
    if (closed) return fail("uç nokta kapatıldı");
    auto conn = std::make_shared<ConnectionCore>(shared_from_this(), false, config.transport, remote);
    if (auto started = conn->start_client(config, server_name); !started) {
        for (const auto& cid : conn->cids) remove_cid(cid);
        return std::unexpected(started.error());
    }
    connections.insert(conn);
    conn->flush();
    return conn;
}

void EndpointCore::on_datagram(const boost::asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data) {
    // ngtcp2 asserts that a datagram is not empty; one too short to be a
    // packet is dropped before it gets there.
    if (data.size() < min_packet_size) return;
    ngtcp2_version_cid vc;
    // Relay replies, punch datagrams and anything else that is not QUIC
    // fail here or find no connection, and are dropped.
    if (ngtcp2_pkt_decode_version_cid(&vc, data.data(), data.size(), cid_length) != 0) return;
    auto found = by_cid.find(std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    if (found != by_cid.end()) {
        auto conn = found->second;
        conn->on_packet(from, data);
        rx_touched_.insert(std::move(conn));
        return;
    }
    if (!server || closed || !admitting) return;
    ngtcp2_pkt_hd header;
    // Only a full-sized Initial opens a connection: what the endpoint sends
    // back before the client's address is validated stays small beside it.
    if (data.size() < min_initial_datagram || ngtcp2_accept(&header, data.data(), data.size()) != 0) return;
    on_initial(from, header, data);
}

void EndpointCore::on_initial(const boost::asio::ip::udp::endpoint& from, const ngtcp2_pkt_hd& header,
                              std::span<const std::uint8_t> data) {
    const ngtcp2_tstamp t = now();
    auto token = retry_tokens_->check({header.token.base, header.token.len}, header.version, from, header.dcid, t);
    InitialFacts facts{
        .handshaking = handshaking_.size(),
        .handshaking_from_address = handshaking_per_address_.of(from.address()),
        .queued = accept_queue.size(),
        .token = token.check,
        .connections = connections.size(),
        .connections_from_address = connections_per_address_.of(from.address()),
    };
    switch (judge_initial(server->admission(), facts)) {
    case Verdict::drop:
        ++counters_.initials_dropped;
        return;
    case Verdict::refuse:
        send_invalid_token(from, header);
        return;
    case Verdict::retry:
        send_retry(from, header, t);
        return;
    case Verdict::admit:
        break;
    }
    auto conn = std::make_shared<ConnectionCore>(shared_from_this(), true, server->transport(), from);
    auto retried_from = token.check == TokenCheck::valid ? std::optional(token.original_dcid) : std::nullopt;
    if (auto started = conn->start_server(*server, header, retried_from); !started) {
        log::warn(log_target, "sunucu bağlantısı başlatılamadı", {{"error", started.error().full_text()}});
        for (const auto& cid : conn->cids) by_cid.erase(cid);
        return;
    }
    connections.insert(conn);
    connections_per_address_.add(from.address());
    handshaking_.emplace(conn.get(), from.address());
    handshaking_per_address_.add(from.address());
    conn->on_packet(from, data);
    rx_touched_.insert(std::move(conn));
}

void EndpointCore::send_retry(const boost::asio::ip::udp::endpoint& to, const ngtcp2_pkt_hd& header,
                              ngtcp2_tstamp t) {
    ngtcp2_cid retry_scid;
    retry_scid.datalen = cid_length;
    randombytes_buf(retry_scid.data, retry_scid.datalen);
    // ngtcp2 asserts that the Retry's ID differs from the one the client
    // chose; a client that picked ours by chance retransmits and gets another.
    if (header.dcid.datalen == retry_scid.datalen &&
        std::memcmp(header.dcid.data, retry_scid.data, retry_scid.datalen) == 0) {
        return;
    }
    auto token = retry_tokens_->issue(header.version, to, retry_scid, header.dcid, t);
    if (token.empty()) return;
    std::array<std::uint8_t, stateless_packet_size> packet{};
    auto n = ngtcp2_crypto_write_retry(packet.data(), packet.size(), header.version, &header.scid, &retry_scid,
                                       &header.dcid, token.data(), token.size());
    if (n <= 0) return;
    send_to(to, {packet.data(), static_cast<std::size_t>(n)});
    ++counters_.retries_sent;
}

void EndpointCore::send_invalid_token(const boost::asio::ip::udp::endpoint& to, const ngtcp2_pkt_hd& header) {
    std::array<std::uint8_t, stateless_packet_size> packet{};
    auto n = ngtcp2_crypto_write_connection_close(packet.data(), packet.size(), header.version, &header.scid,
                                                  &header.dcid, NGTCP2_INVALID_TOKEN, nullptr, 0);
    if (n <= 0) return;
    send_to(to, {packet.data(), static_cast<std::size_t>(n)});
    ++counters_.refused;
}

void EndpointCore::send_to(const boost::asio::ip::udp::endpoint& to, std::span<const std::uint8_t> packet) {
    ngtcp2_addr addr{const_cast<sockaddr*>(to.data()), static_cast<ngtcp2_socklen>(to.size())};
    std::size_t size = packet.size();
    send(addr, packet.data(), {&size, 1});
}

void EndpointCore::end_handshake(const ConnectionCore* conn) {
    auto found = handshaking_.find(conn);
    if (found == handshaking_.end()) return;
    handshaking_per_address_.remove(found->second);
    handshaking_.erase(found);
}

EndpointStats EndpointCore::stats() const {
    std::lock_guard lock(stats_mutex_);
    return published_stats_;
}

void EndpointCore::publish_stats() {
    EndpointStats s = counters_;
    s.connections = connections.size();
    s.handshaking = handshaking_.size();
    s.queued = accept_queue.size();
    s.receive_buffer_bytes = receive_buffer_bytes;
    std::lock_guard lock(stats_mutex_);
    published_stats_ = s;
}

void EndpointCore::add_cid(const std::string& cid, const std::shared_ptr<ConnectionCore>& conn) { by_cid[cid] = conn; }

void EndpointCore::remove_cid(const std::string& cid) { by_cid.erase(cid); }

void EndpointCore::remove(const std::shared_ptr<ConnectionCore>& conn) {
    for (const auto& cid : conn->cids) {
        auto found = by_cid.find(cid);
        if (found != by_cid.end() && found->second == conn) by_cid.erase(found);
    }
    std::erase(accept_queue, conn);
    end_handshake(conn.get());
    if (connections.erase(conn) != 0 && conn->server_) connections_per_address_.remove(conn->remote.address());
    rx_touched_.erase(conn);
    // A handshake that failed may have been the last accept() waited for.
    if (!admitting) accept_waiters.notify();
    publish_stats();
}

void EndpointCore::deliver_accepted(std::shared_ptr<ConnectionCore> conn) {
    if (closed) return;
    end_handshake(conn.get());
    if (accept_queue.size() >= server->admission().max_accept_queue) {
        ++counters_.refused;
        conn->refuse();
        return;
    }
    accept_queue.push_back(std::move(conn));
    accept_waiters.notify();
}

void EndpointCore::return_accepted(std::shared_ptr<ConnectionCore> conn) {
    if (closed || conn->ended()) return;
    accept_queue.push_front(std::move(conn));
    accept_waiters.notify();
}

void EndpointCore::stop_admitting() {
    admitting = false;
    accept_waiters.notify();
}

void EndpointCore::shutdown(std::uint64_t code, std::string_view reason) {
    if (closed) return;
    closed = true;
    auto all = connections;
    for (const auto& conn : all) conn->close_local(code, reason, ConnectionClose::Kind::endpoint_closed);
    accept_queue.clear();
    accept_waiters.notify();
    boost::system::error_code ignored;
    socket.close(ignored);
    pending_.clear();
    publish_stats();
}

bool EndpointCore::send_now(const sockaddr* to, socklen_t to_len, const std::uint8_t* data, std::size_t size,
                            std::size_t segment) {
    if (!socket.is_open()) return true;
    iovec iov{const_cast<std::uint8_t*>(data), size};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(to);
    msg.msg_namelen = to_len;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
    bool segmented = gso_ && segment > 0 && size > segment;
    if (segmented) {
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_UDP;
        cm->cmsg_type = UDP_SEGMENT;
        cm->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        auto value = static_cast<std::uint16_t>(segment);
        std::memcpy(CMSG_DATA(cm), &value, sizeof value);
    }
    for (;;) {
        ssize_t n = ::sendmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        if (segmented && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
            // No segmentation offload here: send one packet per call from now on.
            gso_ = false;
            for (std::size_t at = 0; at < size; at += segment) {
                if (!send_now(to, to_len, data + at, std::min(segment, size - at), 0)) return false;
            }
            return true;
        }
        // A packet that cannot be sent is lost; QUIC recovers it.
        log::debug(log_target, "UDP gönderme hatası", {{"errno", errno}});
        return true;
    }
}

void EndpointCore::send(const ngtcp2_addr& to, const std::uint8_t* data, std::span<const std::size_t> sizes) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < sizes.size();) {
        // Packets of one size back to back, the last possibly shorter, go
        // out as one segmented send of at most one UDP datagram's length. A
        // larger packet (a path MTU probe) starts the next send.
        std::size_t segment = sizes[i];
        std::size_t j = i + 1;
        std::size_t total = segment;
        auto joins = [&](std::size_t k) { return j - i < max_segments && total + sizes[k] <= max_segmented_bytes; };
        while (j < sizes.size() && sizes[j] == segment && joins(j)) total += sizes[j++];
        if (j < sizes.size() && sizes[j] < segment && joins(j)) total += sizes[j++];
        const std::uint8_t* at = data + offset;
        if (!pending_.empty() || !send_now(to.addr, to.addrlen, at, total, j - i > 1 ? segment : 0)) {
            Pending p{};
            std::memcpy(&p.to, to.addr, to.addrlen);
            p.to_len = to.addrlen;
            p.data.assign(at, at + total);
            p.segment = j - i > 1 ? segment : 0;
            pending_.push_back(std::move(p));
        }
        offset += total;
        i = j;
    }
    arm_write();
}

void EndpointCore::arm_write() {
    if (!pending_.empty() && !write_waiting_ && socket.is_open()) {
        write_waiting_ = true;
        socket.async_wait(boost::asio::ip::udp::socket::wait_write,
                          boost::asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
                              self->write_waiting_ = false;
                              if (!ec) self->on_writable();
                          }));
    }
}

void EndpointCore::on_writable() {
    auto turn = open_turn();
    while (!pending_.empty()) {
        auto& p = pending_.front();
        if (!send_now(reinterpret_cast<const sockaddr*>(&p.to), p.to_len, p.data.data(), p.data.size(), p.segment)) {
            break;
        }
        pending_.pop_front();
    }
    if (!pending_.empty()) {
        arm_write();
        return;
    }
    auto waiting = std::exchange(want_write_, {});
    for (auto& weak : waiting) {
        if (auto conn = weak.lock()) conn->flush();
    }
}

void EndpointCore::want_write(std::shared_ptr<ConnectionCore> conn) { want_write_.push_back(conn); }

}  // namespace norvale::quic::detail

namespace norvale::quic {

EndpointStats Endpoint::stats() const { return handle_->core->stats(); }

}  // namespace norvale::quic
