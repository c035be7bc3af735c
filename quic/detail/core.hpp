// The state behind the public handles: one EndpointCore per socket and one
// ConnectionCore per ngtcp2 connection, all touched only on the endpoint's
// strand. Public handles post to it or wait on it (detail/wait.hpp).
#pragma once

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "base/udp_batch.hpp"
#include "quic/admission.hpp"
#include "quic/connection.hpp"
#include "quic/detail/byte_queue.hpp"
#include "quic/detail/send_chunks.hpp"
#include "quic/detail/wait.hpp"
#include "quic/endpoint.hpp"
#include "quic/scheduler.hpp"
#include "quic/settings.hpp"

namespace norvale::quic::detail {

class EndpointCore;
class ConnectionCore;

// One piece of work on an endpoint's strand. Flushes asked for during it
// run when the outermost turn ends, before the strand is released, so a
// write and the packets it causes go out in one handler.
class EndpointTurn {
public:
    // A turn for the work of `entering` takes in the bytes its writers
    // handed over first, so that the work sees every completed write.
    explicit EndpointTurn(EndpointCore& endpoint, ConnectionCore* entering = nullptr);
    EndpointTurn(const EndpointTurn&) = delete;
    EndpointTurn& operator=(const EndpointTurn&) = delete;
    ~EndpointTurn();

private:
    EndpointCore& endpoint_;
};

// Why a stream's sending ended early: the error its writers get, and what
// happened, for the code that must tell the cases apart.
struct SendError {
    enum class Kind {
        connection_ended,  // the connection closed or failed
        reset,             // this side reset the stream
        stopped,           // the peer stopped the stream; `error` carries its code
        stopped_no_code,   // the peer stopped it; the code comes with the stream's close
        closed,            // the stream closed before all of its data was received
    };
    Kind kind;
    Error error;
};

struct StreamCore {
    explicit StreamCore(std::int64_t stream_id) : id(stream_id) {}

    std::int64_t id;
    // False for a peer stream taken by accept before its first frame came.
    bool known_to_ngtcp2 = true;
    bool closed = false;
    // The peer got this peer stream's place back.
    bool released = false;

    // Receiving.
    ByteQueue received;
    bool fin_received = false;
    std::optional<std::uint64_t> reset_code;
    bool read_stopped = false;
    // Every handle is gone with all that arrived read and no end yet: the
    // stream is stopped only if more bytes come, so a sender whose end is
    // still on its way after its last bytes finishes cleanly.
    bool stop_on_more = false;
    // Received bytes whose flow-control credit was not given back yet.
    std::uint64_t uncredited = 0;
    // Queued bytes whose credit the peer already has: a cancelled read gave
    // them back after they were consumed.
    std::uint64_t credited = 0;
    WaitList readers;

    // Sending.
    SendChunks chunks;
    std::uint64_t acked = 0;
    std::uint64_t sent = 0;
    std::uint64_t written = 0;
    // Room a completed write holds until its bytes arrive from the writer's
    // thread (take_written), counted against both send windows.
    std::uint64_t reserved = 0;
    bool fin_wanted = false;
    bool fin_sent = false;
    bool reset_sent = false;
    std::optional<SendError> send_error;
    bool flow_blocked = false;
    int priority = 0;
    WaitList acked_waiters;

    bool has_unsent() const { return sent < written || (fin_wanted && !fin_sent); }
    bool send_done() const { return fin_sent && acked >= written; }
};

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    ConnectionCore(std::shared_ptr<EndpointCore> endpoint, bool server, TransportSettings settings,
                   boost::asio::ip::udp::endpoint remote);
    ~ConnectionCore();

    Result<void> start_client(const ClientConfig& config, const std::string& server_name);
    // `retried_from` is the client's first destination ID when its Initial
    // carried a valid Retry token.
    Result<void> start_server(const ServerConfig& config, const ngtcp2_pkt_hd& header,
                              std::optional<ngtcp2_cid> retried_from);

    // All below run on the strand.
    // Feeds one packet to ngtcp2; the caller delivers the events (deliver_events)
    // once its batch of packets is read.
    void on_packet(const boost::asio::ip::udp::endpoint& from, std::span<const std::uint8_t> packet);
    void flush();
    // A flush at the end of the running turn, or soon when no turn is open.
    void request_flush();
    EndpointTurn open_turn();
    // Takes in what the endpoint's socket holds now.
    void receive_ready();
    void close_local(std::uint64_t code, std::string_view reason, ConnectionClose::Kind kind);
    // Closes a connection the endpoint has no room for with CONNECTION_REFUSED.
    void refuse();
    // Events gathered during an ngtcp2 call, delivered after it returned.
    void deliver_events();
    bool ended() const { return close_info.has_value(); }
    std::optional<Error> failure() const;

    std::shared_ptr<StreamCore> stream(std::int64_t id) const;
    std::shared_ptr<StreamCore> add_stream(std::int64_t id);
    // A stream this side opened; its receive window is the raised one.
    std::shared_ptr<StreamCore> add_local_stream(std::int64_t id, bool bidi);
    // Moves received bytes of `s` into `out` and gives their credit back;
    // returns how many.
    std::size_t consume(StreamCore& s, std::span<std::uint8_t> out);
    // Puts consumed bytes back in front of what `s` holds, for a read that
    // was cancelled before its caller saw them; their credit stays given.
    void unconsume(StreamCore& s, std::span<const std::uint8_t> bytes);
    // Any thread: the bytes of a write that reserved their room and reached
    // its caller. True when the caller must post a turn to have them taken
    // in: no turn of this connection is sure to come.
    bool hand_over(std::shared_ptr<StreamCore> s, std::vector<std::uint8_t> bytes);
    // Takes in the bytes handed over; true when there were any.
    bool take_handed_over();
    // A write cancelled before its caller saw it: its room is free again.
    void release_reserved(StreamCore& s, std::uint64_t bytes);
    void give_credit(StreamCore& s, std::uint64_t bytes);
    // The application took a peer stream, or one it took changed: the peer
    // gets its place back once the stream has closed, or has ended for a
    // stream it only sends on.
    void settle_peer_stream(StreamCore& s);
    // Grants the peer the larger windows of `target` from now on and queues
    // up to its larger datagram buffer.
    void raise_receive_windows(const TransportSettings& target);
    // Takes the oldest received datagram.
    std::optional<std::vector<std::uint8_t>> take_datagram();
    // Puts a taken datagram back as the oldest.
    void untake_datagram(std::vector<std::uint8_t> datagram);
    // A stream that an open or accept took for a caller who was cancelled
    // before it saw the stream; the next open or accept of its kind gets it.
    void return_stream(std::shared_ptr<StreamCore> s);
    // The earliest returned stream of this side (`local`) and kind.
    std::shared_ptr<StreamCore> take_returned_stream(bool local, bool bidi);
    void stop_reading(StreamCore& s, std::uint64_t code);
    void reset_sending(StreamCore& s, std::uint64_t code);
    void touch(StreamCore& s);
    bool is_local(std::int64_t id) const { return (id & 1) == (server_ ? 1 : 0); }

    void publish_stats();

    // ngtcp2 callbacks.
    void on_stream_data(std::int64_t id, std::uint32_t flags, std::span<const std::uint8_t> data);
    void on_stream_open(std::int64_t id);
    void on_stream_close(std::int64_t id, std::uint32_t flags, std::uint64_t code);
    void on_stream_reset(std::int64_t id, std::uint64_t code);
    void on_acked(std::int64_t id, std::uint64_t end);
    void on_extend_stream_data(std::int64_t id);
    void on_datagram(std::span<const std::uint8_t> data);
    void on_handshake_completed();
    int on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t length);
    void on_remove_cid(const ngtcp2_cid* cid);
    int verify_certificate();

    std::shared_ptr<EndpointCore> endpoint;
    Strand strand;
    bool server_;
    // Raised by raise_receive_windows.
    TransportSettings settings;
    // The stream window of the transport parameters, which every stream
    // starts with.
    const std::uint64_t initial_stream_window;
    boost::asio::ip::udp::endpoint remote;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref conn_ref{};
    sockaddr_storage local_storage{};
    sockaddr_storage remote_storage{};
    ngtcp2_path path{};
    boost::asio::steady_timer timer;
    ngtcp2_tstamp armed_expiry = UINT64_MAX;
    std::optional<CertificateCheck> certificate_check;
    std::string certificate_failure;
    std::string expected_alpn;

    bool handshake_done = false;
    // A server connection: ngtcp2 has taken the client's first Initial and
    // installed the keys to answer it.
    bool initial_keys = false;
    bool closing = false;  // closing or draining: no more packets but the close
    std::optional<ConnectionClose> close_info;
    std::vector<std::uint8_t> close_packet;
    // Packets that reached the connection since it began closing.
    std::uint64_t packets_while_closing = 0;
    std::set<std::string> cids;

    std::unordered_map<std::int64_t, std::shared_ptr<StreamCore>> streams;
    std::map<std::int64_t, std::shared_ptr<StreamCore>> incoming;
    std::int64_t next_accept_bidi = 0;
    std::int64_t next_accept_uni = 0;
    std::list<std::shared_ptr<StreamCore>> returned_streams;
    SendScheduler scheduler;
    std::uint64_t unacked_bytes = 0;

    std::list<std::vector<std::uint8_t>> datagrams_out;
    std::size_t datagrams_out_bytes = 0;
    std::list<std::vector<std::uint8_t>> datagrams_in;
    // What the queued datagrams count against the datagram receive buffer.
    std::size_t datagrams_in_bytes = 0;
    // The memory the receive buffers take: stream data and datagrams not
    // yet read.
    std::size_t buffered_bytes = 0;
    std::uint64_t lost_in_closed_streams = 0;
    std::uint64_t lost_datagrams = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;

    WaitList handshake_waiters;
    WaitList accept_waiters;
    WaitList open_waiters;
    WaitList writable;
    WaitList datagram_waiters;
    WaitList closed_waiters;
    WaitList immediate;

    // Deferred from callbacks.
    std::vector<std::shared_ptr<StreamCore>> touched;
    std::uint64_t pending_connection_credit = 0;
    bool notify_connection = false;
    bool handshake_event = false;
    bool flush_requested = false;

    // Facts published for other threads.
    mutable std::mutex published_mutex;
    ConnectionStats published_stats;
    std::atomic<std::size_t> published_max_datagram{0};
    std::atomic<bool> published_ended{false};
    std::vector<std::uint8_t> peer_certificate;
    std::string alpn;

private:
    void attach_new_conn();
    // One burst of packets; false when the connection cannot send now.
    bool write_packets();
    // Where the next packet of a burst goes.
    struct PacketRoom {
        ngtcp2_path* path;
        ngtcp2_pkt_info* info;
        std::uint8_t* dest;
        std::size_t room;
        ngtcp2_tstamp ts;
    };
    // Steps of a burst: each writes the oldest queued datagram, or a packet
    // of stream `id`, as ngtcp2 does (a packet's size, 0 for none, or a
    // fatal error), or nothing when the burst goes on at once. A stream
    // that cannot go on in this burst joins `parked`.
    std::optional<ngtcp2_ssize> write_datagram(const PacketRoom& packet);
    std::optional<ngtcp2_ssize> write_stream(const PacketRoom& packet, std::int64_t id,
                                             std::vector<std::int64_t>& parked);
    void arm_timer();
    void on_timer();
    // Runs ngtcp2's due timers; false when that ended the connection.
    bool handle_expiry(ngtcp2_tstamp t);
    void send_close(const ngtcp2_connection_close_error& ccerr, ConnectionClose info);
    void fail_with(ConnectionClose info);
    // Ends the connection with `info` and sends nothing more, not even a
    // CONNECTION_CLOSE.
    void end_silently(ConnectionClose info);
    void enter_draining();
    void handle_error(int code);
    void schedule_removal();
    std::optional<std::size_t> compute_max_datagram() const;
    // Extends the window of a stream that started with the initial one by
    // what the windows were raised since.
    void widen_stream_window(std::int64_t id);
    // A receive buffer of this connection went from `before` to `after`
    // bytes.
    void note_buffered(std::size_t before, std::size_t after);
    // The peer may open one more stream of `id`'s kind.
    void release_peer_stream(std::int64_t id);
    void take_written(StreamCore& s, std::vector<std::uint8_t> bytes);
    // After a burst of packets: whether another burst is sure to come and
    // take in what writers hand over meanwhile.
    void expect_handover(bool burst_coming);

    struct HandedOver {
        std::shared_ptr<StreamCore> stream;
        std::vector<std::uint8_t> bytes;
    };
    std::mutex handover_mutex_;
    std::vector<HandedOver> handed_over_;
    // A turn that takes in handed-over bytes is posted or sure to come.
    bool handover_turn_coming_ = false;
    std::atomic<bool> any_handed_over_{false};
};

class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
public:
    EndpointCore(boost::asio::ip::udp::socket socket, std::shared_ptr<const ServerConfig> server);

    void start();
    // On the strand: takes in what the socket holds now, without waiting.
    void receive_ready();
    // On the strand, within a turn: one received datagram, routed to its
    // connection or judged as an Initial. The connections a batch of them
    // reached take in their events and send in deliver_received(). The
    // socket's reads call both; so does the fuzz target, without a socket.
    void on_datagram(const boost::asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data);
    void deliver_received();
    // On the strand: a client connection to `remote`, its first flight sent.
    Result<std::shared_ptr<ConnectionCore>> open_client(const ClientConfig& config,
                                                        const boost::asio::ip::udp::endpoint& remote,
                                                        const std::string& server_name);
    // On the strand.
    void shutdown(std::uint64_t code, std::string_view reason);
    void add_cid(const std::string& cid, const std::shared_ptr<ConnectionCore>& conn);
    void remove_cid(const std::string& cid);
    void remove(const std::shared_ptr<ConnectionCore>& conn);
    // A server connection's handshake is done: queued for accept(), or
    // refused when the queue is full.
    void deliver_accepted(std::shared_ptr<ConnectionCore> conn);
    // A connection accept() took for a caller who was cancelled before it
    // saw it: first in the queue again.
    void return_accepted(std::shared_ptr<ConnectionCore> conn);
    // From now on no Initial opens a connection; accept() still delivers
    // the handshakes under way.
    void stop_admitting();
    // Whether accept() can still deliver a connection: the endpoint admits
    // clients, or handshakes it admitted are under way.
    bool may_deliver() const { return !closed && (admitting || !handshaking_.empty()); }
    // Any thread.
    EndpointStats stats() const;
    // Sends packets of `sizes` lying back to back in tx_buffer; what the full
    // socket does not take is sent when it drains, and until then nothing
    // writes into tx_buffer (write_blocked).
    void send(const ngtcp2_addr& to, std::span<const std::size_t> sizes);
    // Sends a packet from anywhere else; it is copied.
    void send_copy(const ngtcp2_addr& to, std::span<const std::uint8_t> packet);
    void want_write(std::shared_ptr<ConnectionCore> conn);
    EndpointTurn open_turn() { return EndpointTurn(*this); }
    bool in_turn() const noexcept { return turn_depth_ > 0; }
    void flush_at_turn_end(std::shared_ptr<ConnectionCore> conn) { turn_flushes_.push_back(std::move(conn)); }

    Strand strand;
    boost::asio::ip::udp::socket socket;
    std::shared_ptr<const ServerConfig> server;
    bool closed = false;
    bool admitting = true;
    // What the receive buffers of its connections take; changed by the
    // connections, and by their last owner when one goes.
    std::atomic<std::size_t> receive_buffer_bytes{0};
    std::unordered_map<std::string, std::shared_ptr<ConnectionCore>> by_cid;
    std::set<std::shared_ptr<ConnectionCore>> connections;
    std::deque<std::shared_ptr<ConnectionCore>> accept_queue;
    WaitList accept_waiters;
    WaitList immediate;
    // Packets of one flush, grown to what the largest flush needs.
    std::vector<std::uint8_t> tx_buffer;

private:
    void arm_read();
    void on_readable();
    // An Initial for no known connection: admitted, retried, refused or dropped.
    void on_initial(const boost::asio::ip::udp::endpoint& from, const ngtcp2_pkt_hd& header,
                    std::span<const std::uint8_t> data);
    void send_retry(const boost::asio::ip::udp::endpoint& to, const ngtcp2_pkt_hd& header, ngtcp2_tstamp t);
    void send_invalid_token(const boost::asio::ip::udp::endpoint& to, const ngtcp2_pkt_hd& header);
    void send_to(const boost::asio::ip::udp::endpoint& to, std::span<const std::uint8_t> packet);
    // Takes `conn` out of the count of connections in handshake, if there.
    void end_handshake(const ConnectionCore* conn);
    void publish_stats();
    void on_writable();
    void arm_write();
    // Sends what is queued, or waits for the socket to drain.
    void flush_sends();

    UdpSendBatch sends_;
    // The packets of send_copy until the socket took them.
    std::deque<std::vector<std::uint8_t>> copies_;
    std::vector<std::weak_ptr<ConnectionCore>> want_write_;
    bool write_waiting_ = false;
    UdpReceiveBatch received_;
    std::set<std::shared_ptr<ConnectionCore>> rx_touched_;
    friend class EndpointTurn;
    int turn_depth_ = 0;
    std::vector<std::shared_ptr<ConnectionCore>> turn_flushes_;

    // Admission (server endpoints): the Retry tokens, the connections in
    // handshake with their source addresses, and how many connections in
    // handshake and in all each source address has.
    std::optional<RetryTokens> retry_tokens_;
    std::unordered_map<const ConnectionCore*, boost::asio::ip::address> handshaking_;
    AddressCounts handshaking_per_address_;
    AddressCounts connections_per_address_;
    // Retries, drops and refusals so far; publish_stats adds what is held.
    EndpointStats counters_;
    mutable std::mutex stats_mutex_;
    EndpointStats published_stats_;

public:
    bool write_blocked() const { return !sends_.empty(); }
};

// Handles: their destructors tell the strand that a user let go.
struct EndpointHandle {
    explicit EndpointHandle(std::shared_ptr<EndpointCore> c) : core(std::move(c)) {}
    ~EndpointHandle();
    std::shared_ptr<EndpointCore> core;
};

struct ConnectionHandle {
    ConnectionHandle(std::shared_ptr<EndpointHandle> e, std::shared_ptr<ConnectionCore> c)
        : endpoint(std::move(e)), core(std::move(c)) {}
    ~ConnectionHandle();
    std::shared_ptr<EndpointHandle> endpoint;
    std::shared_ptr<ConnectionCore> core;
};

struct SendHandle {
    SendHandle(std::shared_ptr<ConnectionHandle> c, std::shared_ptr<StreamCore> s)
        : connection(std::move(c)), stream(std::move(s)) {}
    ~SendHandle();
    std::shared_ptr<ConnectionHandle> connection;
    std::shared_ptr<StreamCore> stream;
};

struct RecvHandle {
    RecvHandle(std::shared_ptr<ConnectionHandle> c, std::shared_ptr<StreamCore> s)
        : connection(std::move(c)), stream(std::move(s)) {}
    ~RecvHandle();
    std::shared_ptr<ConnectionHandle> connection;
    std::shared_ptr<StreamCore> stream;
};

ngtcp2_tstamp now();

}  // namespace norvale::quic::detail
