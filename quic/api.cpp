// The public handles: each call waits on, or posts to, the endpoint's strand.
#include <sodium.h>

#include <type_traits>

#include <boost/system/system_error.hpp>

#include "base/sodium.hpp"
#include "quic/detail/core.hpp"
#include "quic/detail/tls.hpp"
#include "quic/endpoint.hpp"

namespace norvale::quic {

namespace asio = boost::asio;
using detail::ConnectionCore;
using detail::EndpointCore;
using detail::StreamCore;
using detail::wait_on;

namespace {

template <class T>
using Attempt = std::optional<Result<T>>;
template <class T>
using Handover = detail::Handover<Result<T>>;

// Runs `work` on the strand of `owner` as one turn of it.
template <class Owner, class Work>
void post_turn(const std::shared_ptr<Owner>& owner, Work work) {
    asio::post(owner->strand, [owner, work = std::move(work)]() mutable {
        auto turn = owner->open_turn();
        work();
    });
}

// A stream taken for a caller who was cancelled before it saw the stream
// goes to the next open or accept of its kind.
Handover<std::shared_ptr<StreamCore>> return_stream_when_cancelled(const std::shared_ptr<ConnectionCore>& conn) {
    return {.give_back = [conn](Result<std::shared_ptr<StreamCore>>& s) {
        if (s) post_turn(conn, [conn, s = *s] { conn->return_stream(s); });
    }};
}

// Received bytes a cancelled read had copied to `out` go back to the stream.
template <class T>
Handover<T> unread_when_cancelled(const std::shared_ptr<ConnectionCore>& conn, const std::shared_ptr<StreamCore>& s,
                                  std::span<const std::uint8_t> out) {
    return {.give_back = [conn, s, out](Result<T>& read) {
        if (!read) return;
        std::size_t n = out.size();
        if constexpr (std::is_same_v<T, std::size_t>) n = *read;
        if (n == 0) return;
        std::vector<std::uint8_t> bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        post_turn(conn, [conn, s, bytes = std::move(bytes)] { conn->unconsume(*s, bytes); });
    }};
}

Error stream_reset_error(std::uint64_t code) {
    return Error("akış karşı tarafça sıfırlandı (kod " + std::to_string(code) + ")");
}

// The failure that ends every read of `s`, if any.
std::optional<Error> read_failure(const StreamCore& s) {
    if (s.reset_code) return stream_reset_error(*s.reset_code);
    if (s.read_stopped) return Error("akış durduruldu");
    return std::nullopt;
}

}  // namespace

namespace detail {

EndpointHandle::~EndpointHandle() {
    asio::post(core->strand, [core = core] { core->shutdown(0, {}); });
}

ConnectionHandle::~ConnectionHandle() {
    asio::post(core->strand, [core = core] { core->close_local(0, {}, ConnectionClose::Kind::local); });
}

SendHandle::~SendHandle() {
    post_turn(connection->core, [conn = connection->core, s = stream, keep = connection] {
        if (s->fin_wanted || s->reset_sent || s->send_error) return;
        s->fin_wanted = true;
        conn->scheduler.add(s->id, s->priority);
        conn->request_flush();
    });
}

RecvHandle::~RecvHandle() {
    post_turn(connection->core, [conn = connection->core, s = stream, keep = connection] {
        if ((s->fin_received && s->received.empty()) || s->reset_code) return;
        if (s->received.empty()) {
            s->stop_on_more = true;
        } else {
            conn->stop_reading(*s, 0);
        }
    });
}

}  // namespace detail

// --- Endpoint ------------------------------------------------------------------

Endpoint::Endpoint(std::shared_ptr<detail::EndpointHandle> handle) : handle_(std::move(handle)) {}

Result<Endpoint> Endpoint::create(asio::ip::udp::socket socket, std::shared_ptr<const ServerConfig> server) {
    ensure_sodium();
    if (!socket.is_open()) return fail("UDP soketi açık değil");
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return fail(Error::from_os(ec.value(), "UDP soketi engellemesiz yapılamadı: {}"));
    auto core = std::make_shared<EndpointCore>(std::move(socket), std::move(server));
    asio::post(core->strand, [core] { core->start(); });
    return Endpoint(std::make_shared<detail::EndpointHandle>(core));
}

Task<Result<Connection>> Endpoint::connect(ClientConfig config, asio::ip::udp::endpoint remote,
                                           std::string server_name) {
    auto core = handle_->core;
    // Attempts are named before they are awaited: GCC 12 mishandles lambda
    // temporaries inside a co_await expression.
    detail::WaitOp<Result<std::shared_ptr<ConnectionCore>>>::Attempt create =
        [core, config, remote, server_name]() -> Attempt<std::shared_ptr<ConnectionCore>> {
        return core->open_client(config, remote, server_name);
    };
    auto created = co_await wait_on<Result<std::shared_ptr<ConnectionCore>>>(core, &core->immediate, std::move(create));
    if (!created) co_return std::unexpected(created.error());
    auto conn = *created;
    // Held across the handshake, so an abandoned attempt is closed.
    auto handle = std::make_shared<detail::ConnectionHandle>(handle_, conn);
    detail::WaitOp<Result<void>>::Attempt handshake = [conn]() -> Attempt<void> {
        if (conn->close_info) return fail(conn->close_info->error);
        if (conn->handshake_done) return Result<void>{};
        return std::nullopt;
    };
    auto done = co_await wait_on<Result<void>>(conn, &conn->handshake_waiters, std::move(handshake));
    if (!done) co_return std::unexpected(done.error());
    co_return Connection(std::move(handle));
}

Task<Result<Connection>> Endpoint::accept() {
    auto core = handle_->core;
    detail::WaitOp<Result<std::shared_ptr<ConnectionCore>>>::Attempt take =
        [core]() -> Attempt<std::shared_ptr<ConnectionCore>> {
        if (!core->accept_queue.empty()) {
            auto conn = core->accept_queue.front();
            core->accept_queue.pop_front();
            return conn;
        }
        if (core->closed) return fail("uç nokta kapatıldı");
        if (!core->server) return fail("uç nokta bağlantı kabul etmiyor");
        if (!core->may_deliver()) return fail("uç nokta yeni bağlantı almıyor");
        return std::nullopt;
    };
    Handover<std::shared_ptr<ConnectionCore>> requeue{
        .give_back = [core](Result<std::shared_ptr<ConnectionCore>>& conn) {
            if (conn) post_turn(core, [core, conn = *conn] { core->return_accepted(conn); });
        }};
    auto taken = co_await wait_on<Result<std::shared_ptr<ConnectionCore>>>(core, &core->accept_waiters, std::move(take),
                                                                           std::move(requeue));
    if (!taken) co_return std::unexpected(taken.error());
    co_return Connection(std::make_shared<detail::ConnectionHandle>(handle_, *taken));
}

asio::ip::udp::endpoint Endpoint::local_address() const {
    boost::system::error_code ec;
    return handle_->core->socket.local_endpoint(ec);
}

void Endpoint::stop_admitting() {
    post_turn(handle_->core, [core = handle_->core] { core->stop_admitting(); });
}

void Endpoint::close(std::uint64_t code, std::string_view reason) {
    asio::post(handle_->core->strand,
               [core = handle_->core, code, reason = std::string(reason)] { core->shutdown(code, reason); });
}

// --- Connection ----------------------------------------------------------------

Connection::Connection(std::shared_ptr<detail::ConnectionHandle> handle) : handle_(std::move(handle)) {}

namespace {

Task<Result<std::shared_ptr<StreamCore>>> open_stream(const std::shared_ptr<ConnectionCore>& conn, bool bidi) {
    return wait_on<Result<std::shared_ptr<StreamCore>>>(
        conn, &conn->open_waiters,
        [conn, bidi]() -> Attempt<std::shared_ptr<StreamCore>> {
            if (auto failure = conn->failure()) return fail(*failure);
            if (auto s = conn->take_returned_stream(true, bidi)) return s;
            std::int64_t id = -1;
            int rv = bidi ? ngtcp2_conn_open_bidi_stream(conn->conn, &id, nullptr)
                          : ngtcp2_conn_open_uni_stream(conn->conn, &id, nullptr);
            if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::nullopt;
            if (rv != 0) return fail(std::string("akış açılamadı: ") + ngtcp2_strerror(rv));
            return conn->add_local_stream(id, bidi);
        },
        return_stream_when_cancelled(conn));
}

Task<Result<std::shared_ptr<StreamCore>>> accept_stream(const std::shared_ptr<ConnectionCore>& conn, bool bidi) {
    return wait_on<Result<std::shared_ptr<StreamCore>>>(
        conn, &conn->accept_waiters,
        [conn, bidi]() -> Attempt<std::shared_ptr<StreamCore>> {
            if (auto failure = conn->failure()) return fail(*failure);
            if (auto s = conn->take_returned_stream(false, bidi)) return s;
            auto& next = bidi ? conn->next_accept_bidi : conn->next_accept_uni;
            if (auto found = conn->incoming.find(next); found != conn->incoming.end()) {
                auto s = found->second;
                conn->incoming.erase(found);
                next += 4;
                conn->settle_peer_stream(*s);
                return s;
            }
            // A later stream of this kind arrived first: the peer has opened
            // this one as well, and its frames are still on the way.
            for (auto it = conn->incoming.upper_bound(next); it != conn->incoming.end(); ++it) {
                if ((it->first & 3) == (next & 3)) {
                    auto s = conn->add_stream(next);
                    s->known_to_ngtcp2 = false;
                    next += 4;
                    return s;
                }
            }
            return std::nullopt;
        },
        return_stream_when_cancelled(conn));
}

}  // namespace

Task<Result<BiStream>> Connection::open_bi() {
    auto s = co_await open_stream(handle_->core, true);
    if (!s) co_return std::unexpected(s.error());
    co_return BiStream{SendStream(std::make_shared<detail::SendHandle>(handle_, *s)),
                       RecvStream(std::make_shared<detail::RecvHandle>(handle_, *s))};
}

Task<Result<SendStream>> Connection::open_uni() {
    auto s = co_await open_stream(handle_->core, false);
    if (!s) co_return std::unexpected(s.error());
    co_return SendStream(std::make_shared<detail::SendHandle>(handle_, *s));
}

Task<Result<BiStream>> Connection::accept_bi() {
    auto s = co_await accept_stream(handle_->core, true);
    if (!s) co_return std::unexpected(s.error());
    co_return BiStream{SendStream(std::make_shared<detail::SendHandle>(handle_, *s)),
                       RecvStream(std::make_shared<detail::RecvHandle>(handle_, *s))};
}

Task<Result<RecvStream>> Connection::accept_uni() {
    auto s = co_await accept_stream(handle_->core, false);
    if (!s) co_return std::unexpected(s.error());
    co_return RecvStream(std::make_shared<detail::RecvHandle>(handle_, *s));
}

std::optional<std::size_t> Connection::max_datagram_size() const {
    std::size_t size = handle_->core->published_max_datagram;
    if (size == 0) return std::nullopt;
    return size;
}

Result<void> Connection::send_datagram(std::span<const std::uint8_t> data) {
    auto conn = handle_->core;
    if (conn->published_ended) return fail("bağlantı kapandı");
    auto limit = max_datagram_size();
    if (!limit) return fail("bu bağlantı datagram taşımıyor");
    if (data.size() > *limit) return fail("datagram çok büyük");
    asio::post(conn->strand, [conn, bytes = std::vector<std::uint8_t>(data.begin(), data.end())]() mutable {
        if (conn->ended()) return;
        auto turn = conn->open_turn();
        conn->datagrams_out_bytes += bytes.size();
        conn->datagrams_out.push_back(std::move(bytes));
        while (conn->datagrams_out_bytes > conn->settings.datagram_send_buffer && conn->datagrams_out.size() > 1) {
            conn->datagrams_out_bytes -= conn->datagrams_out.front().size();
            conn->datagrams_out.pop_front();
        }
        conn->request_flush();
    });
    return {};
}

Task<Result<std::vector<std::uint8_t>>> Connection::read_datagram() {
    auto conn = handle_->core;
    return wait_on<Result<std::vector<std::uint8_t>>>(
        conn, &conn->datagram_waiters,
        [conn]() -> Attempt<std::vector<std::uint8_t>> {
            if (auto d = conn->take_datagram()) return std::move(*d);
            if (auto failure = conn->failure()) return fail(*failure);
            return std::nullopt;
        },
        {.give_back =
             [conn](Result<std::vector<std::uint8_t>>& d) {
                 if (d) post_turn(conn, [conn, d = std::move(*d)]() mutable { conn->untake_datagram(std::move(d)); });
             }},
        detail::ReceiveFirst::yes);
}

void Connection::raise_receive_windows(const TransportSettings& target) {
    post_turn(handle_->core, [conn = handle_->core, target] { conn->raise_receive_windows(target); });
}

void Connection::close(std::uint64_t code, std::string_view reason) {
    asio::post(handle_->core->strand, [conn = handle_->core, code, reason = std::string(reason)] {
        conn->close_local(code, reason, ConnectionClose::Kind::local);
    });
}

Task<ConnectionClose> Connection::closed() {
    auto conn = handle_->core;
    detail::WaitOp<Result<ConnectionClose>>::Attempt ended = [conn]() -> Attempt<ConnectionClose> {
        if (conn->close_info) return *conn->close_info;
        return std::nullopt;
    };
    auto info = co_await wait_on<Result<ConnectionClose>>(conn, &conn->closed_waiters, std::move(ended));
    co_return std::move(*info);
}

ConnectionStats Connection::stats() const {
    std::lock_guard lock(handle_->core->published_mutex);
    return handle_->core->published_stats;
}

asio::ip::udp::endpoint Connection::remote_address() const { return handle_->core->remote; }

const std::string& Connection::alpn() const { return handle_->core->alpn; }

const std::vector<std::uint8_t>& Connection::peer_certificate() const { return handle_->core->peer_certificate; }

Task<Result<std::vector<std::uint8_t>>> Connection::export_keying_material(std::string_view label,
                                                                           std::size_t length) const {
    auto conn = handle_->core;
    return wait_on<Result<std::vector<std::uint8_t>>>(
        conn, &conn->immediate, [conn, label = std::string(label), length]() -> Attempt<std::vector<std::uint8_t>> {
            if (!conn->tls || !conn->handshake_done) return fail("TLS oturumu hazır değil");
            return detail::export_keying_material(conn->tls, label, length);
        });
}

// --- SendStream ----------------------------------------------------------------

SendStream::SendStream(std::shared_ptr<detail::SendHandle> handle) : handle_(std::move(handle)) {}
SendStream::SendStream(SendStream&&) noexcept = default;
SendStream& SendStream::operator=(SendStream&&) noexcept = default;
SendStream::~SendStream() = default;

std::int64_t SendStream::id() const noexcept { return handle_->stream->id; }

Task<Result<std::size_t>> SendStream::write(std::span<const std::uint8_t> data) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    // The attempt reserves room on the strand; the bytes are copied on the
    // writer's thread once the write is sure to reach its caller, so a
    // cancelled write has taken nothing. They reach the strand with its next
    // turn for this connection (a posted one takes them in as it opens).
    return wait_on<Result<std::size_t>>(
        conn, &conn->writable,
        [conn, s, data]() -> Attempt<std::size_t> {
            if (s->send_error) return fail(s->send_error->error);
            if (auto failure = conn->failure()) return fail(*failure);
            if (s->fin_wanted) return fail("akış bitirildi");
            if (data.empty()) return std::size_t{0};
            if (!s->known_to_ngtcp2) return std::nullopt;
            std::uint64_t credit = ngtcp2_conn_get_max_stream_data_left(conn->conn, s->id);
            std::uint64_t unsent = s->written - s->sent + s->reserved;
            std::uint64_t stream_room = credit > unsent ? credit - unsent : 0;
            std::uint64_t window = conn->settings.connection_send_window;
            std::uint64_t connection_room = window > conn->unacked_bytes ? window - conn->unacked_bytes : 0;
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>({data.size(), stream_room, connection_room}));
            if (n == 0) return std::nullopt;
            s->reserved += n;
            conn->unacked_bytes += n;
            return n;
        },
        {.give_back =
             [conn, s](Result<std::size_t>& n) {
                 if (n && *n) post_turn(conn, [conn, s, n = *n] { conn->release_reserved(*s, n); });
             },
         .take =
             [conn, s, data](Result<std::size_t>& n) {
                 if (!n || *n == 0) return;
                 std::vector<std::uint8_t> bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(*n));
                 if (conn->hand_over(s, std::move(bytes))) post_turn(conn, [] {});
             }});
}

Task<WriteResult> SendStream::write_all(std::span<const std::uint8_t> data) {
    std::size_t taken = 0;
    while (taken < data.size()) {
        std::optional<Result<std::size_t>> n;
        try {
            n = co_await write(data.subspan(taken));
        } catch (const boost::system::system_error& e) {
            // Nothing taken yet: a cancelled wait like any other.
            if (taken == 0 || e.code() != asio::error::operation_aborted) throw;
        }
        // The coroutine stays cancelled: whatever it awaits next is refused.
        if (!n) co_return std::unexpected(WriteError(Error("iptal edildi"), taken));
        if (!*n) co_return std::unexpected(WriteError(n->error(), taken));
        taken += **n;
    }
    co_return WriteResult{};
}

Task<Result<void>> SendStream::finish() {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(conn, &conn->immediate, [conn, s]() -> Attempt<void> {
        if (s->send_error) return fail(s->send_error->error);
        if (auto failure = conn->failure()) return fail(*failure);
        if (!s->fin_wanted) {
            s->fin_wanted = true;
            conn->scheduler.add(s->id, s->priority);
            conn->request_flush();
        }
        return Result<void>{};
    });
}

Task<Result<void>> SendStream::reset(std::uint64_t code) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(conn, &conn->immediate, [conn, s, code]() -> Attempt<void> {
        if (auto failure = conn->failure()) return fail(*failure);
        conn->reset_sending(*s, code);
        return Result<void>{};
    });
}

Task<Result<void>> SendStream::set_priority(int priority) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(conn, &conn->immediate, [conn, s, priority]() -> Attempt<void> {
        if (auto failure = conn->failure()) return fail(*failure);
        if (s->closed || s->send_error) return fail("akış kapalı");
        s->priority = priority;
        conn->scheduler.reprioritise(s->id, priority);
        return Result<void>{};
    });
}

Task<Result<void>> SendStream::wait_received() {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(conn, &s->acked_waiters, [conn, s]() -> Attempt<void> {
        if (s->send_done()) return Result<void>{};
        if (s->send_error) return fail(s->send_error->error);
        if (auto failure = conn->failure()) return fail(*failure);
        if (!s->fin_wanted) return fail("akış bitirilmedi");
        return std::nullopt;
    });
}

// --- RecvStream ----------------------------------------------------------------

RecvStream::RecvStream(std::shared_ptr<detail::RecvHandle> handle) : handle_(std::move(handle)) {}
RecvStream::RecvStream(RecvStream&&) noexcept = default;
RecvStream& RecvStream::operator=(RecvStream&&) noexcept = default;
RecvStream::~RecvStream() = default;

std::int64_t RecvStream::id() const noexcept { return handle_->stream->id; }

Task<Result<std::size_t>> RecvStream::read(std::span<std::uint8_t> out) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<std::size_t>>(
        conn, &s->readers,
        [conn, s, out]() -> Attempt<std::size_t> {
            if (auto failure = read_failure(*s)) return fail(*failure);
            if (!s->received.empty() || out.empty()) return conn->consume(*s, out);
            if (s->fin_received) return std::size_t{0};
            if (auto failure = conn->failure()) return fail(*failure);
            return std::nullopt;
        },
        unread_when_cancelled<std::size_t>(conn, s, out));
}

Task<Result<void>> RecvStream::read_exact(std::span<std::uint8_t> out) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(
        conn, &s->readers,
        [conn, s, out]() -> Attempt<void> {
            if (auto failure = read_failure(*s)) return fail(*failure);
            if (s->received.size() >= out.size()) {
                conn->consume(*s, out);
                return Result<void>{};
            }
            if (s->fin_received) return fail("akış erken bitti");
            if (auto failure = conn->failure()) return fail(*failure);
            // Let the rest arrive even when it is more than the window: what is
            // buffered is held for this read.
            conn->give_credit(*s, s->uncredited);
            return std::nullopt;
        },
        unread_when_cancelled<void>(conn, s, out), detail::ReceiveFirst::yes);
}

Task<Result<std::vector<std::uint8_t>>> RecvStream::read_to_end(std::size_t limit) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<std::vector<std::uint8_t>>>(
        conn, &s->readers,
        [conn, s, limit]() -> Attempt<std::vector<std::uint8_t>> {
            if (auto failure = read_failure(*s)) return fail(*failure);
            if (s->received.size() > limit) return fail("akış sınırı aştı");
            if (s->fin_received) {
                std::vector<std::uint8_t> all(s->received.size());
                conn->consume(*s, all);
                return all;
            }
            if (auto failure = conn->failure()) return fail(*failure);
            conn->give_credit(*s, s->uncredited);
            return std::nullopt;
        },
        {.give_back =
             [conn, s](Result<std::vector<std::uint8_t>>& all) {
                 if (all) post_turn(conn, [conn, s, all = std::move(*all)] { conn->unconsume(*s, all); });
             }},
        detail::ReceiveFirst::yes);
}

Task<Result<void>> RecvStream::stop(std::uint64_t code) {
    auto conn = handle_->connection->core;
    auto s = handle_->stream;
    return wait_on<Result<void>>(conn, &conn->immediate, [conn, s, code]() -> Attempt<void> {
        conn->stop_reading(*s, code);
        return Result<void>{};
    });
}

}  // namespace norvale::quic
