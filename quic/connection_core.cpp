// ConnectionCore: one ngtcp2 connection driven on the endpoint's strand.
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <boost/asio/bind_executor.hpp>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "base/log.hpp"
#include "quic/detail/core.hpp"
#include "quic/detail/page_memory.hpp"
#include "quic/detail/tls.hpp"

namespace norvale::quic::detail {

namespace {

constexpr std::string_view log_target = log::library_target::quic;
constexpr std::size_t cid_length = 18;
constexpr std::size_t max_packets_per_flush = 64;
// What a queued datagram counts against the datagram receive buffer at the
// least: its vector and its place in the queue take memory even when it is
// empty, so a peer cannot queue empty datagrams without end.
constexpr std::size_t min_datagram_cost = 64;

// A stop seen while sending: ngtcp2 tells the code only with the stream's close.
SendError stop_without_code() { return {SendError::Kind::stopped_no_code, Error("akış karşı tarafça durduruldu")}; }

ConnectionCore* core_of(void* user_data) { return static_cast<ConnectionCore*>(user_data); }

std::string cid_key(const std::uint8_t* data, std::size_t length) {
    return {reinterpret_cast<const char*>(data), length};
}

void random_cid(ngtcp2_cid* cid) {
    cid->datalen = cid_length;
    randombytes_buf(cid->data, cid_length);
}

void store_address(const boost::asio::ip::udp::endpoint& endpoint, sockaddr_storage& storage, ngtcp2_addr& addr) {
    std::memcpy(&storage, endpoint.data(), endpoint.size());
    addr.addr = reinterpret_cast<sockaddr*>(&storage);
    addr.addrlen = static_cast<ngtcp2_socklen>(endpoint.size());
}

void forward_ngtcp2_log(void* /*user_data*/, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log::trace(log_target, "ngtcp2", {{"line", line}});
}

ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return core_of(ref->user_data)->conn; }

// Callbacks: each hands the event to its ConnectionCore; waking waiters is
// deferred until ngtcp2 has returned.

int cb_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* data, size_t length,
                        void* user_data, void*) {
    core_of(user_data)->on_stream_data(id, flags, {data, length});
    return 0;
}

int cb_stream_open(ngtcp2_conn*, int64_t id, void* user_data) {
    core_of(user_data)->on_stream_open(id);
    return 0;
}

int cb_stream_close(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t code, void* user_data, void*) {
    core_of(user_data)->on_stream_close(id, flags, code);
    return 0;
}

int cb_stream_reset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* user_data, void*) {
    core_of(user_data)->on_stream_reset(id, code);
    return 0;
}

int cb_acked_stream_data_offset(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t length, void* user_data, void*) {
    core_of(user_data)->on_acked(id, offset + length);
    return 0;
}

int cb_extend_max_stream_data(ngtcp2_conn*, int64_t id, uint64_t, void* user_data, void*) {
    core_of(user_data)->on_extend_stream_data(id);
    return 0;
}

int cb_extend_max_local_streams(ngtcp2_conn*, uint64_t, void* user_data) {
    core_of(user_data)->notify_connection = true;
    return 0;
}

int cb_recv_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t length, void* user_data) {
    core_of(user_data)->on_datagram({data, length});
    return 0;
}

int cb_lost_datagram(ngtcp2_conn*, uint64_t, void* user_data) {
    ++core_of(user_data)->lost_datagrams;
    return 0;
}

int cb_handshake_completed(ngtcp2_conn*, void* user_data) {
    core_of(user_data)->on_handshake_completed();
    return 0;
}

int cb_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void* user_data) {
    return core_of(user_data)->on_new_cid(cid, token, length);
}

int cb_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    core_of(user_data)->on_remove_cid(cid);
    return 0;
}

void cb_rand(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*) { randombytes_buf(dest, length); }

int cb_recv_client_initial(ngtcp2_conn* conn, const ngtcp2_cid* dcid, void* user_data) {
    int rv = ngtcp2_crypto_recv_client_initial_cb(conn, dcid, user_data);
    if (rv == 0) core_of(user_data)->initial_keys = true;
    return rv;
}

int verify_peer(gnutls_session_t session) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    return core_of(ref->user_data)->verify_certificate();
}

ngtcp2_callbacks make_callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = cb_recv_client_initial;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = recv_crypto_data;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.recv_stream_data = cb_recv_stream_data;
    cb.stream_open = cb_stream_open;
    cb.stream_close = cb_stream_close;
    cb.stream_reset = cb_stream_reset;
    cb.acked_stream_data_offset = cb_acked_stream_data_offset;
    cb.extend_max_stream_data = cb_extend_max_stream_data;
    cb.extend_max_local_streams_bidi = cb_extend_max_local_streams;
    cb.extend_max_local_streams_uni = cb_extend_max_local_streams;
    cb.recv_datagram = cb_recv_datagram;
    cb.lost_datagram = cb_lost_datagram;
    cb.handshake_completed = cb_handshake_completed;
    cb.get_new_connection_id = cb_get_new_connection_id;
    cb.remove_connection_id = cb_remove_connection_id;
    cb.rand = cb_rand;
    return cb;
}

ngtcp2_settings make_settings(const TransportSettings& t) {
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = now();
    s.cc_algo = NGTCP2_CC_ALGO_BBR;
    s.initial_rtt = static_cast<ngtcp2_duration>(t.initial_rtt.count()) * NGTCP2_MILLISECONDS;
    s.max_tx_udp_payload_size = t.max_udp_payload_size;
    s.no_pmtud = t.mtu_discovery ? 0 : 1;
    s.handshake_timeout = static_cast<ngtcp2_duration>(t.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    if (log::enabled(log::Level::trace, log_target)) s.log_printf = forward_ngtcp2_log;
    return s;
}

ngtcp2_transport_params make_params(const TransportSettings& t) {
    ngtcp2_transport_params p;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = t.stream_receive_window;
    p.initial_max_stream_data_bidi_remote = t.stream_receive_window;
    p.initial_max_stream_data_uni = t.stream_receive_window;
    p.initial_max_data = t.connection_receive_window;
    p.initial_max_streams_bidi = t.max_concurrent_bidi_streams;
    p.initial_max_streams_uni = t.max_concurrent_uni_streams;
    p.max_idle_timeout = static_cast<ngtcp2_duration>(t.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    p.max_datagram_frame_size = 65535;
    p.active_connection_id_limit = t.active_connection_id_limit;
    return p;
}

// ngtcp2's own allocator (malloc) unless the settings ask for page-backed blocks.
const ngtcp2_mem* ngtcp2_memory(const TransportSettings& t) {
    return t.page_backed_memory ? page_backed_memory() : nullptr;
}

std::size_t varint_length(std::uint64_t v) { return v < 64 ? 1 : v < 16384 ? 2 : v < 1073741824 ? 4 : 8; }

Error peer_close_error(const ngtcp2_connection_close_error& e, ConnectionClose::Kind kind) {
    std::string reason(reinterpret_cast<const char*>(e.reason), e.reasonlen);
    std::string text;
    if (kind == ConnectionClose::Kind::application) {
        text = "karşı taraf bağlantıyı kapattı (kod " + std::to_string(e.error_code) + ")";
    } else if (e.error_code >= 0x100 && e.error_code <= 0x1ff) {
        // QUIC carries a TLS alert as transport error 0x100 + alert.
        text = "TLS el sıkışması karşı tarafta başarısız (uyarı " + std::to_string(e.error_code - 0x100) + ")";
    } else {
        text = "bağlantı hatası (kod " + std::to_string(e.error_code) + ")";
    }
    return reason.empty() ? Error(text) : Error(text, Error(reason));
}

}  // namespace

ngtcp2_tstamp now() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ConnectionCore::ConnectionCore(std::shared_ptr<EndpointCore> ep, bool server, TransportSettings s,
                               boost::asio::ip::udp::endpoint peer)
    : endpoint(std::move(ep)),
      strand(endpoint->strand),
      server_(server),
      settings(s),
      initial_stream_window(s.stream_receive_window),
      remote(peer),
      timer(strand) {
    conn_ref.get_conn = get_conn;
    conn_ref.user_data = this;
    store_address(endpoint->socket.local_endpoint(), local_storage, path.local);
    store_address(remote, remote_storage, path.remote);
    next_accept_bidi = server ? 0 : 1;
    next_accept_uni = server ? 2 : 3;
}

ConnectionCore::~ConnectionCore() {
    endpoint->receive_buffer_bytes -= buffered_bytes;
    if (conn) ngtcp2_conn_del(conn);
    if (tls) gnutls_deinit(tls);
}

Result<void> ConnectionCore::start_client(const ClientConfig& config, const std::string& server_name) {
    certificate_check = config.certificate_check;
    expected_alpn = config.alpn;
    auto session = make_tls_session(false, config.alpn, nullptr, server_name, &conn_ref, verify_peer);
    if (!session) return fail(session.error());
    tls = *session;
    ngtcp2_cid dcid, scid;
    random_cid(&dcid);
    random_cid(&scid);
    auto callbacks = make_callbacks(false);
    auto s = make_settings(settings);
    auto p = make_params(settings);
    if (int rv = ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &s, &p,
                                        ngtcp2_memory(settings), this);
        rv != 0) {
        return fail(std::string("QUIC bağlantısı oluşturulamadı: ") + ngtcp2_strerror(rv));
    }
    attach_new_conn();
    auto key = cid_key(scid.data, scid.datalen);
    cids.insert(key);
    endpoint->add_cid(key, shared_from_this());
    return {};
}

// What every new ngtcp2 connection needs before its first packet.
void ConnectionCore::attach_new_conn() {
    ngtcp2_conn_set_tls_native_handle(conn, tls);
    ngtcp2_conn_set_keep_alive_timeout(
        conn, static_cast<ngtcp2_duration>(settings.keep_alive_interval.count()) * NGTCP2_MILLISECONDS);
}

Result<void> ConnectionCore::start_server(const ServerConfig& config, const ngtcp2_pkt_hd& header,
                                          std::optional<ngtcp2_cid> retried_from) {
    expected_alpn = config.alpn();
    auto session = make_tls_session(true, config.alpn(), config.credentials(), {}, &conn_ref, nullptr);
    if (!session) return fail(session.error());
    tls = *session;
    ngtcp2_cid scid;
    random_cid(&scid);
    auto callbacks = make_callbacks(true);
    auto s = make_settings(settings);
    auto p = make_params(settings);
    p.original_dcid = header.dcid;
    if (retried_from) {
        // The client came back with our Retry token: its first destination
        // ID came out of the token, and this Initial's is the Retry's source
        // ID. Its address counts as validated.
        p.original_dcid = *retried_from;
        p.retry_scid = header.dcid;
        p.retry_scid_present = 1;
        s.token = header.token;
    }
    if (int rv = ngtcp2_conn_server_new(&conn, &header.scid, &scid, &path, header.version, &callbacks, &s, &p,
                                        ngtcp2_memory(settings), this);
        rv != 0) {
        return fail(std::string("QUIC bağlantısı oluşturulamadı: ") + ngtcp2_strerror(rv));
    }
    attach_new_conn();
    // The client's first destination ID keeps routing its retransmitted
    // Initial packets here.
    for (auto key : {cid_key(scid.data, scid.datalen), cid_key(header.dcid.data, header.dcid.datalen)}) {
        cids.insert(key);
        endpoint->add_cid(key, shared_from_this());
    }
    return {};
}

int ConnectionCore::verify_certificate() {
    if (!certificate_check || !certificate_check->pinned_sha256) return 0;
    auto der = detail::peer_certificate(tls);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), der.data(), der.size());
    const auto& pin = *certificate_check->pinned_sha256;
    if (!der.empty() && pin.size() == digest.size() && sodium_memcmp(pin.data(), digest.data(), digest.size()) == 0) {
        return 0;
    }
    certificate_failure =
        certificate_check->mismatch_text.empty() ? "sunucu sertifikası reddedildi" : certificate_check->mismatch_text;
    return -1;
}

// --- receiving ---------------------------------------------------------------

void ConnectionCore::on_packet(const boost::asio::ip::udp::endpoint& from, std::span<const std::uint8_t> packet) {
    if (!conn) return;
    bytes_received += packet.size();
    if (closing) {
        // A peer that has not seen our close yet gets it again, ever less
        // often the more it sends.
        if (!close_packet.empty() && !ngtcp2_conn_is_in_draining_period(conn) &&
            close_resend_due(++packets_while_closing)) {
            endpoint->send_copy(path.remote, close_packet);
        }
        return;
    }
    ngtcp2_path incoming = path;
    sockaddr_storage from_storage;
    store_address(from, from_storage, incoming.remote);
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(conn, &incoming, &pi, packet.data(), packet.size(), now());
    if (server_ && !initial_keys) {
        // ngtcp2 drops a first Initial it cannot parse (one whose length runs
        // past the datagram, say) before it installs the keys to answer it,
        // and asserts when asked to write without them: the connection ends
        // unheard.
        ConnectionClose info;
        info.kind = ConnectionClose::Kind::transport;
        info.error = Error("istemcinin ilk paketi okunamadı");
        end_silently(std::move(info));
        return;
    }
    if (rv != 0) {
        deliver_events();
        handle_error(rv);
    }
    // Otherwise the events wait for the end of the receive batch: the
    // endpoint delivers them once for all its packets.
}

void ConnectionCore::handle_error(int rv) {
    if (closing || close_info) return;
    if (rv == NGTCP2_ERR_DRAINING) {
        enter_draining();
        return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        ConnectionClose info;
        info.kind = ConnectionClose::Kind::idle_timeout;
        info.error = Error("bağlantı zaman aşımına uğradı");
        end_silently(std::move(info));
        return;
    }
    // A local failure: tell the peer with a transport error, TLS alerts
    // included.
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ConnectionClose info;
    info.kind = ConnectionClose::Kind::transport;
    if (rv == NGTCP2_ERR_CRYPTO) {
        std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
        info.code = 0x100u + alert;
        info.error = certificate_failure.empty()
                         ? Error("TLS el sıkışması başarısız (uyarı " + std::to_string(alert) + ")")
                         : Error(certificate_failure);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
        info.code = ccerr.error_code;
        info.error = Error(std::string("QUIC hatası: ") + ngtcp2_strerror(rv));
    }
    log::debug(log_target, "bağlantı hatası", {{"error", info.error.full_text()}});
    send_close(ccerr, std::move(info));
}

void ConnectionCore::end_silently(ConnectionClose info) {
    closing = true;
    fail_with(std::move(info));
    schedule_removal();
}

void ConnectionCore::enter_draining() {
    ngtcp2_connection_close_error e;
    ngtcp2_conn_get_connection_close_error(conn, &e);
    ConnectionClose info;
    info.kind = e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? ConnectionClose::Kind::application
                                                                              : ConnectionClose::Kind::transport;
    info.code = e.error_code;
    info.reason.assign(reinterpret_cast<const char*>(e.reason), e.reasonlen);
    info.error = peer_close_error(e, info.kind);
    end_silently(std::move(info));
}

void ConnectionCore::close_local(std::uint64_t code, std::string_view reason, ConnectionClose::Kind kind) {
    if (!conn || closing || close_info) return;
    ConnectionClose info;
    info.kind = kind;
    info.code = code;
    info.reason = std::string(reason);
    info.error =
        kind == ConnectionClose::Kind::endpoint_closed ? Error("uç nokta kapatıldı") : Error("bağlantı kapatıldı");
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_set_application_error(
        &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    send_close(ccerr, std::move(info));
}

void ConnectionCore::refuse() {
    if (!conn || closing || close_info) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_set_transport_error(&ccerr, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    ConnectionClose info;
    info.kind = ConnectionClose::Kind::transport;
    info.code = NGTCP2_CONNECTION_REFUSED;
    info.error = Error("bağlantı reddedildi");
    send_close(ccerr, std::move(info));
}

// Sends the CONNECTION_CLOSE packet for `ccerr` (kept for re-sends while
// closing) and ends the connection with `info`.
void ConnectionCore::send_close(const ngtcp2_connection_close_error& ccerr, ConnectionClose info) {
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buffer{};
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buffer.data(), buffer.size(), &ccerr, now());
    if (n > 0) {
        close_packet.assign(buffer.begin(), buffer.begin() + n);
        endpoint->send_copy(path.remote, close_packet);
    }
    closing = true;
    fail_with(std::move(info));
    schedule_removal();
}

void ConnectionCore::fail_with(ConnectionClose info) {
    if (close_info) return;
    // The error carries why the connection ended as its kind.
    info.error = std::move(info.error).with_kind(info.kind);
    close_info = std::move(info);
    published_ended = true;
    published_max_datagram = 0;
    const SendError ended{SendError::Kind::connection_ended, close_info->error};
    for (auto& [id, s] : streams) {
        if (!s->send_error) s->send_error = ended;
    }
    for (auto& [id, s] : incoming) {
        if (!s->send_error) s->send_error = ended;
    }
    for (auto& [id, s] : streams) {
        s->readers.notify();
        s->acked_waiters.notify();
    }
    handshake_waiters.notify();
    accept_waiters.notify();
    open_waiters.notify();
    writable.notify();
    datagram_waiters.notify();
    closed_waiters.notify();
    publish_stats();
}

void ConnectionCore::schedule_removal() {
    // Closing and draining last three probe time-outs; then the connection
    // is forgotten.
    ngtcp2_duration linger = conn && handshake_done ? 3 * ngtcp2_conn_get_pto(conn) : 0;
    timer.expires_after(std::chrono::nanoseconds(linger));
    armed_expiry = 0;
    timer.async_wait([self = shared_from_this()](boost::system::error_code) { self->endpoint->remove(self); });
}

std::optional<Error> ConnectionCore::failure() const {
    if (close_info) return close_info->error;
    return std::nullopt;
}

// --- callbacks -----------------------------------------------------------------

std::shared_ptr<StreamCore> ConnectionCore::stream(std::int64_t id) const {
    auto found = streams.find(id);
    return found == streams.end() ? nullptr : found->second;
}

std::shared_ptr<StreamCore> ConnectionCore::add_stream(std::int64_t id) {
    auto s = std::make_shared<StreamCore>(id);
    streams[id] = s;
    return s;
}

void ConnectionCore::touch(StreamCore& s) {
    if (auto p = stream(s.id)) {
        touched.push_back(std::move(p));
    }
}

void ConnectionCore::on_stream_data(std::int64_t id, std::uint32_t flags, std::span<const std::uint8_t> data) {
    auto s = stream(id);
    if (!s) return;
    if (s->stop_on_more && !data.empty()) {
        // Nobody reads it any more: the stop goes out with the next flush.
        s->stop_on_more = false;
        s->read_stopped = true;
        pending_connection_credit += std::exchange(s->uncredited, 0);
    }
    if (!s->read_stopped && !s->reset_code) {
        const std::size_t before = s->received.allocated();
        s->received.push(data);
        note_buffered(before, s->received.allocated());
        s->uncredited += data.size();
    } else {
        pending_connection_credit += data.size();
    }
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->fin_received = true;
    touched.push_back(std::move(s));
}

void ConnectionCore::on_stream_open(std::int64_t id) {
    widen_stream_window(id);
    if (auto existing = stream(id)) {
        // Taken by accept before its first frame came.
        existing->known_to_ngtcp2 = true;
        if (existing->read_stopped) touched.push_back(existing);
        return;
    }
    incoming[id] = add_stream(id);
    notify_connection = true;
}

std::shared_ptr<StreamCore> ConnectionCore::add_local_stream(std::int64_t id, bool bidi) {
    if (bidi) widen_stream_window(id);
    return add_stream(id);
}

void ConnectionCore::widen_stream_window(std::int64_t id) {
    if (settings.stream_receive_window > initial_stream_window) {
        ngtcp2_conn_extend_max_stream_offset(conn, id, settings.stream_receive_window - initial_stream_window);
    }
}

void ConnectionCore::raise_receive_windows(const TransportSettings& target) {
    settings.datagram_receive_buffer = std::max(settings.datagram_receive_buffer, target.datagram_receive_buffer);
    if (!conn || closing) return;
    if (target.connection_receive_window > settings.connection_receive_window) {
        ngtcp2_conn_extend_max_offset(conn, target.connection_receive_window - settings.connection_receive_window);
        settings.connection_receive_window = target.connection_receive_window;
    }
    if (target.stream_receive_window > settings.stream_receive_window) {
        const std::uint64_t more = target.stream_receive_window - settings.stream_receive_window;
        for (const auto& [id, s] : streams) {
            const bool receives = !(id & 2) || !is_local(id);
            if (receives && s->known_to_ngtcp2 && !s->fin_received && !s->read_stopped && !s->reset_code) {
                ngtcp2_conn_extend_max_stream_offset(conn, id, more);
            }
        }
        settings.stream_receive_window = target.stream_receive_window;
    }
    request_flush();
}

void ConnectionCore::note_buffered(std::size_t before, std::size_t after) {
    // Unsigned arithmetic wraps: adding after - before also takes away.
    buffered_bytes += after - before;
    endpoint->receive_buffer_bytes += after - before;
}

void ConnectionCore::on_stream_close(std::int64_t id, std::uint32_t flags, std::uint64_t code) {
    auto s = stream(id);
    lost_in_closed_streams += ngtcp2_conn_get_stream_loss_count(conn, id);
    if (!s) return;
    s->closed = true;
    bool sends = is_local(id) || !(id & 2);
    // A stop noticed while sending had no code yet; the close carries it.
    bool stopped_without_code = s->send_error && s->send_error->kind == SendError::Kind::stopped_no_code;
    if (sends && !s->send_done() && !s->reset_sent && (!s->send_error || stopped_without_code)) {
        s->send_error = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET)
                            ? SendError{SendError::Kind::stopped,
                                        Error("akış karşı tarafça durduruldu (kod " + std::to_string(code) + ")")}
                            : SendError{SendError::Kind::closed, Error("akış kapandı")};
    }
    if (s->written > s->acked) unacked_bytes -= s->written - s->acked;
    s->acked = s->written;
    s->chunks.clear(s->written);
    scheduler.remove(id);
    streams.erase(id);
    touched.push_back(std::move(s));
    notify_connection = true;
}

void ConnectionCore::settle_peer_stream(StreamCore& s) {
    // A peer stream the application has not accepted yet keeps its place
    // among the peer's concurrent streams until accept takes it: streams
    // that end unaccepted cannot pile up.
    if (is_local(s.id) || incoming.contains(s.id)) return;
    if (s.closed) {
        if (!std::exchange(s.released, true)) release_peer_stream(s.id);
        return;
    }
    // ngtcp2 never closes a stream the peer opened to send only, since it
    // waits for an acknowledged FIN of ours that never comes. Once all of it
    // has been read, or the peer reset it, it is forgotten here and the peer
    // may open another; ngtcp2 keeps a small record of it until the
    // connection ends.
    const bool ended = (s.fin_received && s.received.empty()) || s.reset_code;
    if (!(s.id & 2) || !s.known_to_ngtcp2 || !ended || s.released) return;
    s.released = true;
    streams.erase(s.id);
    release_peer_stream(s.id);
}

void ConnectionCore::release_peer_stream(std::int64_t id) {
    if (!conn || closing) return;
    if (id & 2) {
        ngtcp2_conn_extend_max_streams_uni(conn, 1);
    } else {
        ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    }
    request_flush();
}

void ConnectionCore::on_stream_reset(std::int64_t id, std::uint64_t code) {
    auto s = stream(id);
    if (!s) return;
    s->reset_code = code;
    pending_connection_credit += s->uncredited;
    s->uncredited = 0;
    note_buffered(s->received.allocated(), 0);
    s->received.clear();
    touched.push_back(std::move(s));
}

void ConnectionCore::on_acked(std::int64_t id, std::uint64_t end) {
    auto s = stream(id);
    if (!s || end <= s->acked) return;
    end = std::min(end, s->written);
    unacked_bytes -= end - s->acked;
    s->acked = end;
    s->chunks.drop_acked(s->acked);
    touched.push_back(std::move(s));
    notify_connection = true;
}

void ConnectionCore::on_extend_stream_data(std::int64_t id) {
    auto s = stream(id);
    if (!s) return;
    s->flow_blocked = false;
    if (s->has_unsent()) scheduler.add(id, s->priority);
    notify_connection = true;
}

void ConnectionCore::on_datagram(std::span<const std::uint8_t> data) {
    const std::size_t before = datagrams_in_bytes;
    datagrams_in.emplace_back(data.begin(), data.end());
    datagrams_in_bytes += std::max(data.size(), min_datagram_cost);
    while (datagrams_in_bytes > settings.datagram_receive_buffer && !datagrams_in.empty()) {
        datagrams_in_bytes -= std::max(datagrams_in.front().size(), min_datagram_cost);
        datagrams_in.pop_front();
    }
    note_buffered(before, datagrams_in_bytes);
    notify_connection = true;
}

std::optional<std::vector<std::uint8_t>> ConnectionCore::take_datagram() {
    if (datagrams_in.empty()) return std::nullopt;
    const std::size_t before = datagrams_in_bytes;
    auto d = std::move(datagrams_in.front());
    datagrams_in.pop_front();
    datagrams_in_bytes -= std::max(d.size(), min_datagram_cost);
    note_buffered(before, datagrams_in_bytes);
    return d;
}

void ConnectionCore::untake_datagram(std::vector<std::uint8_t> datagram) {
    if (ended()) return;
    const std::size_t before = datagrams_in_bytes;
    datagrams_in_bytes += std::max(datagram.size(), min_datagram_cost);
    datagrams_in.push_front(std::move(datagram));
    note_buffered(before, datagrams_in_bytes);
    datagram_waiters.notify();
}

void ConnectionCore::return_stream(std::shared_ptr<StreamCore> s) {
    if (ended()) return;
    returned_streams.push_back(std::move(s));
    accept_waiters.notify();
    open_waiters.notify();
}

std::shared_ptr<StreamCore> ConnectionCore::take_returned_stream(bool local, bool bidi) {
    auto found = std::ranges::find_if(
        returned_streams, [&](const auto& s) { return is_local(s->id) == local && ((s->id & 2) == 0) == bidi; });
    if (found == returned_streams.end()) return nullptr;
    auto s = std::move(*found);
    returned_streams.erase(found);
    return s;
}

void ConnectionCore::on_handshake_completed() {
    handshake_done = true;
    handshake_event = true;
    notify_connection = true;
}

int ConnectionCore::on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t length) {
    cid->datalen = length;
    randombytes_buf(cid->data, length);
    randombytes_buf(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    auto key = cid_key(cid->data, cid->datalen);
    cids.insert(key);
    endpoint->add_cid(key, shared_from_this());
    return 0;
}

void ConnectionCore::on_remove_cid(const ngtcp2_cid* cid) {
    auto key = cid_key(cid->data, cid->datalen);
    cids.erase(key);
    endpoint->remove_cid(key);
}

void ConnectionCore::deliver_events() {
    if (pending_connection_credit && conn && !closing) {
        ngtcp2_conn_extend_max_offset(conn, pending_connection_credit);
        pending_connection_credit = 0;
    }
    if (handshake_event) {
        handshake_event = false;
        peer_certificate = detail::peer_certificate(tls);
        alpn = selected_alpn(tls);
        if (alpn != expected_alpn) {
            close_local(0, {}, ConnectionClose::Kind::local);
            return;
        }
        if (settings.release_tls_after_handshake) release_tls_session(conn, tls);
        if (server_) endpoint->deliver_accepted(shared_from_this());
        handshake_waiters.notify();
    }
    auto batch = std::exchange(touched, {});
    for (auto& s : batch) {
        if (s->read_stopped && s->known_to_ngtcp2 && conn && !closing) {
            ngtcp2_conn_shutdown_stream_read(conn, s->id, 0);
        }
        settle_peer_stream(*s);
        s->readers.notify();
        s->acked_waiters.notify();
    }
    if (notify_connection || !batch.empty()) {
        notify_connection = false;
        accept_waiters.notify();
        open_waiters.notify();
        writable.notify();
        datagram_waiters.notify();
    }
    publish_stats();
}

// --- sending -------------------------------------------------------------------

std::size_t ConnectionCore::consume(StreamCore& s, std::span<std::uint8_t> out) {
    const std::size_t before = s.received.allocated();
    const std::size_t n = s.received.pop(out);
    note_buffered(before, s.received.allocated());
    const std::uint64_t credited = std::min<std::uint64_t>(n, s.credited);
    s.credited -= credited;
    give_credit(s, n - credited);
    settle_peer_stream(s);
    return n;
}

void ConnectionCore::unconsume(StreamCore& s, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || s.read_stopped || s.reset_code) return;
    const std::size_t before = s.received.allocated();
    s.received.unpop(bytes);
    note_buffered(before, s.received.allocated());
    s.credited += bytes.size();
    s.readers.notify();
}

bool ConnectionCore::hand_over(std::shared_ptr<StreamCore> s, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(handover_mutex_);
    handed_over_.push_back({std::move(s), std::move(bytes)});
    any_handed_over_.store(true, std::memory_order_release);
    return !std::exchange(handover_turn_coming_, true);
}

bool ConnectionCore::take_handed_over() {
    if (!any_handed_over_.load(std::memory_order_acquire)) return false;
    std::vector<HandedOver> taken;
    {
        std::lock_guard lock(handover_mutex_);
        taken.swap(handed_over_);
        any_handed_over_.store(false, std::memory_order_relaxed);
    }
    for (auto& [s, bytes] : taken) take_written(*s, std::move(bytes));
    return !taken.empty();
}

void ConnectionCore::take_written(StreamCore& s, std::vector<std::uint8_t> bytes) {
    s.reserved -= bytes.size();
    if (s.send_error || s.closed || ended()) {
        unacked_bytes -= bytes.size();
        return;
    }
    s.written += bytes.size();
    s.chunks.append(std::move(bytes));
    if (!s.flow_blocked) scheduler.add(s.id, s.priority);
}

void ConnectionCore::expect_handover(bool burst_coming) {
    bool arrived = false;
    {
        std::lock_guard lock(handover_mutex_);
        arrived = !handed_over_.empty();
        handover_turn_coming_ = arrived || burst_coming;
    }
    // Handed over while this burst was written: the flush at the end of the
    // turn takes them in.
    if (arrived) request_flush();
}

void ConnectionCore::release_reserved(StreamCore& s, std::uint64_t bytes) {
    s.reserved -= bytes;
    unacked_bytes -= bytes;
    writable.notify();
}

void ConnectionCore::give_credit(StreamCore& s, std::uint64_t bytes) {
    bytes = std::min(bytes, s.uncredited);
    if (bytes == 0 || !conn || closing) return;
    s.uncredited -= bytes;
    if (s.known_to_ngtcp2) ngtcp2_conn_extend_max_stream_offset(conn, s.id, bytes);
    ngtcp2_conn_extend_max_offset(conn, bytes);
    request_flush();
}

void ConnectionCore::stop_reading(StreamCore& s, std::uint64_t code) {
    if (s.read_stopped || (s.fin_received && s.received.empty())) {
        s.read_stopped = true;
        return;
    }
    s.read_stopped = true;
    if (conn && !closing) {
        ngtcp2_conn_extend_max_offset(conn, s.uncredited);
        if (s.known_to_ngtcp2) ngtcp2_conn_shutdown_stream_read(conn, s.id, code);
    }
    s.uncredited = 0;
    note_buffered(s.received.allocated(), 0);
    s.received.clear();
    s.readers.notify();
    request_flush();
}

void ConnectionCore::reset_sending(StreamCore& s, std::uint64_t code) {
    if (s.reset_sent || s.send_done()) return;
    s.reset_sent = true;
    if (!s.send_error) s.send_error = SendError{SendError::Kind::reset, Error("akış sıfırlandı")};
    if (conn && !closing) ngtcp2_conn_shutdown_stream_write(conn, s.id, code);
    if (s.written > s.acked) unacked_bytes -= s.written - s.acked;
    s.acked = s.written;
    s.sent = s.written;
    s.chunks.clear(s.written);
    scheduler.remove(s.id);
    s.acked_waiters.notify();
    writable.notify();
    request_flush();
}

void ConnectionCore::request_flush() {
    if (flush_requested) return;
    flush_requested = true;
    if (endpoint->in_turn()) {
        endpoint->flush_at_turn_end(shared_from_this());
        return;
    }
    boost::asio::post(strand, [self = shared_from_this()] {
        auto turn = self->open_turn();
        if (self->flush_requested) self->flush();
    });
}

EndpointTurn ConnectionCore::open_turn() { return EndpointTurn(*endpoint, this); }

void ConnectionCore::receive_ready() { endpoint->receive_ready(); }

void ConnectionCore::flush() {
    flush_requested = false;
    if (!write_packets()) return;
    // The pacer's mark for the next send is usually already past once the
    // packets are out. With nothing left to send, that expiry is handled
    // here: a zero-length wait would go through the reactor and wake
    // another thread just to clear it, once per packet of a request and
    // answer exchange.
    ngtcp2_tstamp t = now();
    if (scheduler.empty() && datagrams_out.empty() && ngtcp2_conn_get_expiry(conn) <= t) {
        if (!handle_expiry(t) || !write_packets()) return;
    }
    arm_timer();
}

bool ConnectionCore::write_packets() {
    if (!conn || closing) return false;
    if (endpoint->write_blocked()) {
        endpoint->want_write(shared_from_this());
        return false;
    }
    take_handed_over();
    const ngtcp2_tstamp ts = now();
    const std::size_t mtu = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
    // Every packet gets room for the largest size this end may send: ngtcp2
    // writes a path MTU probe only where it fits, and shapes the others to
    // the path's MTU itself.
    const std::size_t room = ngtcp2_conn_get_max_tx_udp_payload_size(conn);
    const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn);
    const std::size_t max_packets = std::clamp<std::size_t>(quantum / mtu, 1, max_packets_per_flush);
    auto& buffer = endpoint->tx_buffer;
    if (buffer.size() < max_packets * room) buffer.resize(max_packets * room);
    std::array<std::size_t, max_packets_per_flush> sizes{};
    std::size_t count = 0;
    std::size_t offset = 0;
    std::vector<std::int64_t> parked;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    int fatal = 0;

    while (count < max_packets) {
        const PacketRoom packet{&ps.path, &pi, buffer.data() + offset, room, ts};
        std::optional<ngtcp2_ssize> n;
        if (!datagrams_out.empty() && handshake_done) {
            n = write_datagram(packet);
        } else if (auto id = scheduler.front()) {
            n = write_stream(packet, *id, parked);
        } else {
            n = ngtcp2_conn_writev_stream(conn, packet.path, packet.info, packet.dest, packet.room, nullptr,
                                          NGTCP2_WRITE_STREAM_FLAG_NONE, -1, nullptr, 0, packet.ts);
        }
        if (!n) continue;
        if (*n < 0) {
            fatal = static_cast<int>(*n);
            break;
        }
        if (*n == 0) break;
        sizes[count++] = static_cast<std::size_t>(*n);
        offset += static_cast<std::size_t>(*n);
    }
    for (auto id : parked) {
        if (auto s = stream(id)) scheduler.add(id, s->priority);
    }
    if (count > 0) {
        ngtcp2_conn_update_pkt_tx_time(conn, ts);
        bytes_sent += offset;
        endpoint->send(ps.path.remote.addrlen ? ps.path.remote : path.remote, {sizes.data(), count});
    }
    if (fatal) {
        handle_error(fatal);
        return false;
    }
    // While streams have bytes to send, an acknowledgement or a timer brings
    // the next burst, which takes in what writers hand over until then: their
    // writes need no turn of their own.
    expect_handover(!scheduler.empty());
    if (!touched.empty()) deliver_events();
    return true;
}

std::optional<ngtcp2_ssize> ConnectionCore::write_datagram(const PacketRoom& packet) {
    auto& d = datagrams_out.front();
    ngtcp2_vec v{d.data(), d.size()};
    int accepted = 0;
    // ngtcp2 asserts that every vector it is given holds data: an empty
    // datagram is given as none.
    const ngtcp2_ssize n =
        ngtcp2_conn_writev_datagram(conn, packet.path, packet.info, packet.dest, packet.room, &accepted,
                                    NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, d.empty() ? 0 : 1, packet.ts);
    // One that ngtcp2 refuses (larger than the peer takes, or the peer
    // takes none) would be refused again: it is dropped, as a datagram may be.
    const bool refused = n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE;
    if (accepted || refused) {
        datagrams_out_bytes -= d.size();
        datagrams_out.pop_front();
    }
    // Room left in the packet goes to the next datagram, or to streams.
    if (n == NGTCP2_ERR_WRITE_MORE || refused) return std::nullopt;
    return n;
}

std::optional<ngtcp2_ssize> ConnectionCore::write_stream(const PacketRoom& packet, std::int64_t id,
                                                         std::vector<std::int64_t>& parked) {
    auto s = stream(id);
    if (!s || !s->known_to_ngtcp2) {
        scheduler.remove(id);
        return std::nullopt;
    }
    std::array<ngtcp2_vec, 16> vecs{};
    std::size_t nvecs = 0;
    const std::uint64_t covered = s->chunks.unsent(s->sent, vecs, nvecs);
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (s->fin_wanted && covered == s->written) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    ngtcp2_ssize taken = -1;
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn, packet.path, packet.info, packet.dest, packet.room, &taken,
                                                     flags, s->id, vecs.data(), nvecs, packet.ts);
    if (taken >= 0) {
        s->sent += static_cast<std::uint64_t>(taken);
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->sent == s->written) s->fin_sent = true;
    }
    if (!s->has_unsent()) scheduler.remove(s->id);
    switch (n) {
        case NGTCP2_ERR_WRITE_MORE:
            // The packet has room for more. A stream that could put nothing in
            // it (its frame would not fit, or the connection's window is spent)
            // sits out the rest of the burst, so that the next stream, or a
            // packet without stream data, fills it instead of this one asking
            // again without end.
            if (taken <= 0 && s->has_unsent()) {
                scheduler.remove(s->id);
                parked.push_back(s->id);
            }
            return std::nullopt;
        case NGTCP2_ERR_STREAM_DATA_BLOCKED:
            // Out of the peer's stream window: the stream leaves the turns until
            // the peer extends it (on_extend_stream_data).
            scheduler.remove(s->id);
            s->flow_blocked = true;
            return std::nullopt;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND:
            // The peer stopped the stream: its writers learn why once ngtcp2
            // closes it.
            scheduler.remove(s->id);
            if (!s->send_error) s->send_error = stop_without_code();
            touched.push_back(s);
            return std::nullopt;
        default:
            // Equal priorities take turns packet by packet.
            if (n > 0 && s->has_unsent()) scheduler.rotate(s->id);
            return n;
    }
}

void ConnectionCore::arm_timer() {
    if (!conn || closing) return;
    ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn);
    // A wait due no later than `expiry` is left running: most changes move
    // the expiry later (every packet moves the idle and loss timers), and
    // re-arming costs a cancelled wait and a system call. A wait that fires
    // early finds nothing due and re-arms for the real expiry.
    if (expiry >= armed_expiry) return;
    armed_expiry = expiry;
    ngtcp2_tstamp t = now();
    auto delay = std::chrono::nanoseconds(expiry > t ? expiry - t : 0);
    timer.expires_after(delay);
    timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->on_timer();
    });
}

void ConnectionCore::on_timer() {
    armed_expiry = UINT64_MAX;
    if (!conn || closing) return;
    auto turn = open_turn();
    ngtcp2_tstamp t = now();
    if (ngtcp2_conn_get_expiry(conn) > t) {
        arm_timer();
        return;
    }
    if (handle_expiry(t)) flush();
}

bool ConnectionCore::handle_expiry(ngtcp2_tstamp t) {
    int rv = ngtcp2_conn_handle_expiry(conn, t);
    deliver_events();
    if (rv != 0) {
        handle_error(rv);
        return false;
    }
    return true;
}

std::optional<std::size_t> ConnectionCore::compute_max_datagram() const {
    if (!conn || !handshake_done || closing) return std::nullopt;
    const ngtcp2_transport_params* remote_params = ngtcp2_conn_get_remote_transport_params(conn);
    if (!remote_params || remote_params->max_datagram_frame_size == 0) return std::nullopt;
    std::size_t frame_limit = remote_params->max_datagram_frame_size;
    // DATAGRAM frame: type byte and length; the frame's payload limit.
    std::size_t by_frame = frame_limit - std::min(frame_limit, 1 + varint_length(frame_limit));
    // A short-header packet: first byte, destination ID, packet number of up
    // to four bytes and the AEAD tag.
    std::size_t mtu = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
    std::size_t overhead = 1 + ngtcp2_conn_get_dcid(conn)->datalen + 4 + 16 + 1 + varint_length(mtu);
    std::size_t by_packet = mtu > overhead ? mtu - overhead : 0;
    return std::min(by_frame, by_packet);
}

void ConnectionCore::publish_stats() {
    ConnectionStats s;
    if (conn) {
        ngtcp2_conn_stat cs;
        ngtcp2_conn_get_conn_stat(conn, &cs);
        s.rtt = std::chrono::nanoseconds(cs.smoothed_rtt);
        s.latest_rtt = std::chrono::nanoseconds(cs.latest_rtt);
        s.min_rtt = std::chrono::nanoseconds(cs.min_rtt == UINT64_MAX ? 0 : cs.min_rtt);
        s.congestion_window = cs.cwnd;
        s.bytes_in_flight = cs.bytes_in_flight;
        s.path_mtu = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
        std::uint64_t lost = lost_in_closed_streams + lost_datagrams;
        for (auto& [id, st] : streams) lost += ngtcp2_conn_get_stream_loss_count(conn, id);
        s.lost_packets = lost;
    }
    s.bytes_sent = bytes_sent;
    s.bytes_received = bytes_received;
    s.receive_buffer_bytes = buffered_bytes;
    {
        std::lock_guard lock(published_mutex);
        s.lost_packets = std::max(s.lost_packets, published_stats.lost_packets);
        published_stats = s;
    }
    published_max_datagram = compute_max_datagram().value_or(0);
}

}  // namespace norvale::quic::detail
