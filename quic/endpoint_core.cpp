// EndpointCore: the UDP socket, routing by connection ID, accepting, and
// batched sends with segmentation offload.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <sodium.h>

#include <boost/asio/bind_executor.hpp>
#include <ngtcp2/ngtcp2_crypto.h>

#include "base/log.hpp"
#include "quic/detail/core.hpp"

namespace norvale::quic::detail {

namespace {

constexpr std::string_view log_target = log::library_target::quic;
constexpr std::size_t cid_length = 18;
// How one receive lays out the datagrams it takes. With receive offload a
// slot takes a run of equal datagrams from one sender at once (a segmented
// send on loopback arrives whole), so slots are as large as a UDP datagram
// can be.
struct ReceiveLayout {
    std::size_t slots;
    std::size_t slot_size;
};
constexpr ReceiveLayout plain_receive{32, 2048};
constexpr ReceiveLayout offloaded_receive{8, 65536};
// Receives in one readiness before the socket waits again: bounds the
// strand's turn while a peer keeps sending.
constexpr int receive_rounds = 16;
// RFC 9000 §14.1: a client pads the datagrams of its Initials to this size.
constexpr std::size_t min_initial_datagram = 1200;
// A Retry or a stateless CONNECTION_CLOSE: long header, two IDs, a token.
constexpr std::size_t stateless_packet_size = 256;

UdpReceiveBatch receive_batch_for(int fd) {
    const ReceiveLayout layout = enable_receive_offload(fd) ? offloaded_receive : plain_receive;
    return UdpReceiveBatch(layout.slots, layout.slot_size);
}

}  // namespace

EndpointTurn::EndpointTurn(EndpointCore& endpoint, ConnectionCore* entering) : endpoint_(endpoint) {
    ++endpoint_.turn_depth_;
    if (entering && entering->take_handed_over()) entering->request_flush();
}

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
      server(std::move(server_config)),
      // An endpoint sends runs of the same packet sizes over and over: a
      // path that refused one segmented send refuses the next.
      sends_(socket.native_handle(), InvalidSegmentedSend::refuses_every_send),
      received_(receive_batch_for(socket.native_handle())) {
    if (server) retry_tokens_.emplace(server->admission().retry_token_lifetime);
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
    for (int round = 0; round < receive_rounds && !closed; ++round) {
        auto received = received_.receive(socket.native_handle());
        if (!received) {
            // The report of an earlier send's failure (an ICMP error), which
            // the receive cleared: the datagrams behind it are still there.
            if (received.error().os_code() == ECONNREFUSED) continue;
            log::debug(log_target, "UDP okuma hatası", {{"error", received.error().full_text()}});
            break;
        }
        for (std::size_t i = 0; i < *received; ++i) {
            boost::asio::ip::udp::endpoint peer;
            std::memcpy(peer.data(), received_.source(i),
                        std::min<std::size_t>(received_.source_length(i), sizeof(sockaddr_storage)));
            const auto run = received_.datagram(i);
            const std::size_t segment = received_.segment_size(i);
            for (std::size_t at = 0; at < run.size(); at += segment) {
                on_datagram(peer, run.subspan(at, std::min(segment, run.size() - at)));
            }
        }
        if (*received < received_.capacity()) break;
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
        case Verdict::drop: ++counters_.initials_dropped; return;
        case Verdict::refuse: send_invalid_token(from, header); return;
        case Verdict::retry: send_retry(from, header, t); return;
        case Verdict::admit: break;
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

void EndpointCore::send_retry(const boost::asio::ip::udp::endpoint& to, const ngtcp2_pkt_hd& header, ngtcp2_tstamp t) {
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
    send_copy({const_cast<sockaddr*>(to.data()), static_cast<ngtcp2_socklen>(to.size())}, packet);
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
    publish_stats();
}

void EndpointCore::send(const ngtcp2_addr& to, std::span<const std::size_t> sizes) {
    if (!socket.is_open()) return;
    std::size_t offset = 0;
    for (const std::size_t size : sizes) {
        sends_.add({tx_buffer.data() + offset, size}, to.addr, to.addrlen);
        offset += size;
    }
    flush_sends();
}

void EndpointCore::send_copy(const ngtcp2_addr& to, std::span<const std::uint8_t> packet) {
    if (!socket.is_open()) return;
    // Its bytes may be gone before a full socket takes them.
    const auto& copy = copies_.emplace_back(packet.begin(), packet.end());
    sends_.add(copy, to.addr, to.addrlen);
    flush_sends();
}

void EndpointCore::flush_sends() {
    if (!sends_.flush()) {
        arm_write();
        return;
    }
    copies_.clear();
}

void EndpointCore::arm_write() {
    if (!write_waiting_ && socket.is_open()) {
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
    flush_sends();
    if (write_blocked()) return;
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
