#include "server/server.hpp"

#include <sodium.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/sodium.hpp"
#include "core/net/host_cert.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"
#include "server/binding_store.hpp"
#include "server/mailbox.hpp"

namespace norvale::server {
namespace {

namespace asio = boost::asio;
namespace cm = proto::client_msg;
namespace sm = proto::server_msg;
using namespace std::chrono_literals;

constexpr std::string_view log_target = "server";
// How often stale registrations, introductions and relay sessions are looked for.
constexpr auto sweep_interval = 1s;
// How long a client is given to read a last answer and close.
constexpr auto goodbye_wait = 10s;

struct State {
    State(RendezvousOptions options, quic::Endpoint quic_endpoint, asio::ip::udp::socket relay,
          std::unique_ptr<BindingStore> store)
        : limits(options.limits),
          relay_table(options.limits, own_sockets(options)),
          rendezvous(std::move(options), relay_table),
          bindings(std::move(store)),
          endpoint(std::move(quic_endpoint)),
          relay_socket(std::move(relay)) {}

    Limits limits;
    RelayTable relay_table;
    Rendezvous rendezvous;
    std::unique_ptr<BindingStore> bindings;
    quic::Endpoint endpoint;
    asio::ip::udp::socket relay_socket;
};

Day today() { return day_of(std::chrono::system_clock::now()); }

// A client's next message, read under the bound of what clients send.
rt::awaitable<Result<proto::ClientMsg>> read_message(quic::RecvStream& recv) {
    return proto::read_client_msg(recv, max_client_message_length);
}

// Writes the messages until every sender of them is gone or a write fails.
rt::awaitable<void> write_messages(Outbox outbox, quic::SendStream& send) {
    while (auto message = co_await outbox.recv()) {
        auto written = co_await proto::write_server_msg(send, *message);
        if (!written) co_return;
    }
}

// A client that fell a mailbox behind is closed rather than queued for; its
// connection's reads and writes then end. The mailbox keeps `connection`
// until its registration or introduction goes.
FellBehind close_lagging(quic::Connection connection, log::Field who) {
    return [connection = std::move(connection), who = std::move(who)]() mutable {
        log::warn(log_target, "istemci iletilerine yetişemedi; bağlantısı kapatıldı",
                  {who, {"source", connection.remote_address().address().to_string()}});
        connection.close(0, "iletiler okunmuyor");
    };
}

// Gives the client time to read the last answer and close by itself.
rt::awaitable<void> finish_and_wait_for_close(quic::Connection connection, quic::SendStream& send) {
    (void)co_await send.finish();
    auto closing = connection.closed();
    (void)co_await rt::timeout(goodbye_wait, std::move(closing));
}

rt::awaitable<void> read_from_host(std::shared_ptr<State> state, HostIdentity host, quic::RecvStream& recv) {
    for (;;) {
        auto message = co_await read_message(recv);
        if (!message) {
            log::debug(log_target, "cihaz bağlantısı bitti",
                       {{"id", host.device_id}, {"reason", message.error().full_text()}});
            co_return;
        }
        state->rendezvous.from_host(host, *message, Clock::now());
    }
}

// Binds the device ID to the host's key, on the disk before it is answered,
// unless it is bound to that key already.
rt::awaitable<Result<void>> claim_binding(std::shared_ptr<State> state, const cm::Register& request,
                                          const asio::ip::address& source) {
    // Named before it is awaited (see sweep).
    auto claim = [state, id = request.device_id, secret = request.secret, source] {
        return state->bindings->claim(id, secret, source, Clock::now(), today());
    };
    auto claiming = rt::run_blocking(std::move(claim));
    co_return co_await std::move(claiming);
}

// False when the binding was refused: the host has been told why and gone.
rt::awaitable<bool> binding_claimed(std::shared_ptr<State> state, quic::Connection& connection, quic::BiStream& stream,
                                    const cm::Register& request, const asio::ip::address& source) {
    auto claiming = claim_binding(state, request, source);
    auto claimed = co_await std::move(claiming);
    if (claimed) co_return true;
    log::warn(log_target, "kayıt reddedildi",
              {{"id", request.device_id}, {"source", source.to_string()}, {"reason", claimed.error().text()}});
    const proto::ServerMsg refusal = sm::ServerError{claimed.error().text()};
    auto writing = proto::write_server_msg(stream.send, refusal);
    if (co_await std::move(writing)) co_await finish_and_wait_for_close(connection, stream.send);
    co_return false;
}

// A registered host, for as long as it stays: its messages in, its mailbox out.
rt::awaitable<void> serve_registered(std::shared_ptr<State> state, quic::Connection& connection, quic::BiStream& stream,
                                     HostIdentity host, Outbox outbox) {
    state->bindings->hold(host.device_id);
    auto reading = read_from_host(state, host, stream.recv);
    auto writing = write_messages(std::move(outbox), stream.send);
    const auto ended = co_await rt::first_of(std::move(reading), std::move(writing));
    state->rendezvous.host_gone(host);
    state->bindings->release(host.device_id, today());
    // The mailbox closes when the registration was dropped or taken over.
    if (ended.index() == 1) connection.close(0, "kayıt sona erdi");
}

rt::awaitable<void> serve_host(std::shared_ptr<State> state, quic::Connection connection, quic::BiStream stream,
                               cm::Register request) {
    const auto source = connection.remote_address().address();
    // Without the server key the registration below refuses.
    if (state->rendezvous.key_accepted(request.server_key)) {
        auto claiming = binding_claimed(state, connection, stream, request, source);
        if (!co_await std::move(claiming)) co_return;
    }
    auto [mailbox, outbox] = open_mailbox(mailbox_capacity, close_lagging(connection, {"id", request.device_id}));
    auto registering = state->rendezvous.register_host(request, source, std::move(mailbox), Clock::now());
    for (const auto& reply : registering.replies) {
        auto written = co_await proto::write_server_msg(stream.send, reply);
        if (!written) break;
    }
    if (!registering.host) {
        co_await finish_and_wait_for_close(connection, stream.send);
        co_return;
    }
    auto serving = serve_registered(state, connection, stream, *registering.host, std::move(outbox));
    co_await std::move(serving);
}

rt::awaitable<void> read_from_viewer(std::shared_ptr<State> state, std::uint64_t session, quic::RecvStream& recv) {
    for (;;) {
        auto message = co_await read_message(recv);
        if (!message) co_return;
        state->rendezvous.from_viewer(session, *message);
    }
}

// Writes the mailbox until the introduction ends, then lets the viewer read
// the rest and go.
rt::awaitable<void> write_to_viewer(Outbox outbox, quic::Connection connection, quic::SendStream& send) {
    auto writing = write_messages(std::move(outbox), send);
    co_await std::move(writing);
    co_await finish_and_wait_for_close(std::move(connection), send);
}

rt::awaitable<void> serve_viewer(std::shared_ptr<State> state, quic::Connection connection, quic::BiStream stream,
                                 cm::Connect request) {
    auto [mailbox, outbox] = open_mailbox(mailbox_capacity, close_lagging(connection, {"role", "viewer"}));
    auto connecting =
        state->rendezvous.connect(request, connection.remote_address().address(), std::move(mailbox), Clock::now());
    auto written = co_await proto::write_server_msg(stream.send, connecting.reply);
    if (!connecting.session) {
        if (written) co_await finish_and_wait_for_close(connection, stream.send);
        co_return;
    }
    const std::uint64_t session = *connecting.session;
    auto reading = read_from_viewer(state, session, stream.recv);
    auto writing = write_to_viewer(std::move(outbox), connection, stream.send);
    (void)co_await rt::first_of(std::move(reading), std::move(writing));
    state->rendezvous.viewer_gone(session);
}

rt::awaitable<void> serve_client(std::shared_ptr<State> state, quic::Connection connection) {
    auto accepting = connection.accept_bi();
    auto stream = co_await rt::timeout(state->limits.first_message, std::move(accepting));
    if (!stream) co_return;
    auto reading = read_message(stream->recv);
    auto first = co_await rt::timeout(state->limits.first_message, std::move(reading));
    if (!first) {
        log::debug(
            log_target, "ilk ileti okunamadı",
            {{"source", connection.remote_address().address().to_string()}, {"reason", first.error().full_text()}});
        co_return;
    }
    if (auto* request = std::get_if<cm::Register>(&*first)) {
        co_await serve_host(std::move(state), std::move(connection), std::move(*stream), std::move(*request));
    } else if (auto* connect = std::get_if<cm::Connect>(&*first)) {
        co_await serve_viewer(std::move(state), std::move(connection), std::move(*stream), std::move(*connect));
    } else {
        const auto answer = state->rendezvous.answer(*first, connection.remote_address().address(), Clock::now());
        auto written = co_await proto::write_server_msg(stream->send, answer);
        if (written) co_await finish_and_wait_for_close(std::move(connection), stream->send);
    }
}

rt::awaitable<void> sweep(std::shared_ptr<State> state) {
    for (;;) {
        co_await rt::sleep(sweep_interval);
        for (const auto& id : state->rendezvous.expire(Clock::now())) {
            log::info(log_target, "keep-alive gelmeyen cihazın kaydı düşürüldü", {{"id", id}});
        }
        // Named before it is awaited: GCC 12 destroys a lambda temporary of a
        // co_await expression twice, and with it this copy of the state.
        auto maintain = [state] {
            state->bindings->maintain(Clock::now(), today());
            return Result<void>{};
        };
        auto maintaining = rt::run_blocking(std::move(maintain));
        co_await std::move(maintaining);
    }
}

// Accepts clients, each served in `tasks`, until the endpoint fails.
rt::awaitable<Error> accept_clients(std::shared_ptr<State> state, rt::TaskGroup& tasks) {
    for (;;) {
        auto connection = co_await state->endpoint.accept();
        if (!connection) co_return connection.error();
        (void)tasks.spawn(serve_client(state, std::move(*connection)));
    }
}

rt::awaitable<void> relay(std::shared_ptr<State> state) { co_await run_relay(state->relay_socket, state->relay_table); }

// The relay port when the settings leave it open: the one after the QUIC
// port, or any free one when that was chosen freely too.
std::uint16_t relay_port_for(const SettingsFile& file) {
    if (file.relay_port != 0 || file.port == 0) return file.relay_port;
    return static_cast<std::uint16_t>(file.port + 1);
}

Result<asio::ip::udp::socket> bind_relay(const asio::any_io_executor& executor, std::uint16_t port) {
    auto bound = net::bind_udp(port);
    if (!bound) return std::unexpected(bound.error());
    asio::ip::udp::socket socket(rt::network_executor(executor));
    boost::system::error_code ec;
    socket.assign(asio::ip::udp::v4(), bound->native_handle(), ec);
    if (ec) return fail(Error::from_os(ec.value(), "relay soketi hazırlanamadı"));
    (void)bound->release();
    return socket;
}

// The endpoint's caps on the connections it holds come from the limits; its
// handshake caps keep their defaults.
quic::AdmissionLimits rendezvous_admission(const Limits& limits) {
    quic::AdmissionLimits admission;
    admission.max_connections = limits.max_connections;
    admission.max_connections_per_address = limits.connections_per_address;
    return admission;
}

}  // namespace

quic::TransportSettings rendezvous_transport() {
    auto settings = net::transport_config();
    settings.max_concurrent_bidi_streams = 1;
    settings.max_concurrent_uni_streams = 0;
    // The longest frame with its length prefix: more room lets a client
    // park bytes here that the server has no use for yet.
    constexpr std::uint64_t longest_frame = max_client_message_length + sizeof(std::uint32_t);
    settings.stream_receive_window = longest_frame;
    settings.connection_receive_window = longest_frame;
    settings.connection_send_window = longest_frame;
    settings.datagram_receive_buffer = 0;
    settings.datagram_send_buffer = 0;
    settings.release_tls_after_handshake = true;
    settings.page_backed_memory = true;
    // Clients keep their connections alive themselves, which also keeps
    // their NAT bindings open; pings from here would only add a timer wake
    // per client every few seconds. A client that falls silent is dropped
    // when the idle time-out passes.
    settings.keep_alive_interval = std::chrono::milliseconds(0);
    settings.active_connection_id_limit = 2;
    return settings;
}

std::string certificate_fingerprint(std::span<const std::uint8_t> certificate_der) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), certificate_der.data(), certificate_der.size());
    std::string text;
    for (const auto byte : digest) {
        if (!text.empty()) text += ':';
        text += fmt::format("{:02X}", byte);
    }
    return text;
}

// Everything the server serves with, bound and loaded; `started` hears the
// ports once they are bound.
rt::awaitable<Result<std::shared_ptr<State>>> open_state(const Settings& settings,
                                                         const std::function<void(const Listening&)>& started) {
    auto options = rendezvous_options(settings.file, 0);
    if (!options) co_return std::unexpected(options.error());
    auto bindings = BindingStore::open(settings.data_dir, {.limits = options->limits}, today());
    if (!bindings) co_return std::unexpected(bindings.error());
    auto certificate = net::load_or_create_host_cert(settings.data_dir);
    if (!certificate) co_return fail(Error("sunucu sertifikası hazırlanamadı", certificate.error()));
    auto server_config = net::server_crypto_config(certificate->certificate_der, certificate->key_der, rendezvous_alpn,
                                                   rendezvous_transport(), rendezvous_admission(options->limits));
    if (!server_config) co_return std::unexpected(server_config.error());

    auto socket = net::bind_udp(settings.file.port);
    if (!socket) co_return std::unexpected(socket.error());
    const auto port = socket->local_port();
    if (!port) co_return std::unexpected(port.error());
    const auto executor = co_await asio::this_coro::executor;
    auto relay_socket = bind_relay(executor, relay_port_for(settings.file));
    if (!relay_socket) co_return std::unexpected(relay_socket.error());
    auto endpoint = co_await net::make_endpoint(std::move(*socket), *server_config);
    if (!endpoint) co_return std::unexpected(endpoint.error());

    const Listening listening{*port, relay_socket->local_endpoint().port(),
                              certificate_fingerprint(certificate->certificate_der)};
    options->relay_port = listening.relay_port;
    options->quic_port = listening.port;
    auto state = std::make_shared<State>(std::move(*options), std::move(*endpoint), std::move(*relay_socket),
                                         std::move(*bindings));
    started(listening);
    state->bindings->log_loaded();
    co_return state;
}

// The relay, the sweep and the clients, until a stop or a failure of the
// endpoint ends them.
rt::awaitable<Result<void>> run_server(std::shared_ptr<State> state) {
    const auto executor = co_await asio::this_coro::executor;
    rt::TaskGroup tasks(executor);
    (void)tasks.spawn(relay(state));
    (void)tasks.spawn(sweep(state));
    // A stop arrives as an exception. It is held until the clients are told
    // and every task has ended, so that none of them outlives what it uses.
    std::exception_ptr stopped;
    std::optional<Error> failed;
    try {
        auto accepting = accept_clients(state, tasks);
        failed = co_await std::move(accepting);
    } catch (...) {
        stopped = std::current_exception();
    }
    co_await asio::this_coro::reset_cancellation_state();
    state->endpoint.close(0, "sunucu kapanıyor");
    auto closing = tasks.close();
    co_await std::move(closing);
    // The relay's port is free once this ends, whichever thread lets go of
    // the last task's hold on the state.
    boost::system::error_code ignored;
    state->relay_socket.close(ignored);
    // The uses of the last second are not lost.
    state->bindings->maintain(Clock::now(), today());
    if (stopped) std::rethrow_exception(stopped);
    co_return std::unexpected(std::move(*failed));
}

rt::awaitable<Result<void>> serve(Settings settings, std::function<void(const Listening&)> started) {
    auto opening = open_state(settings, started);
    auto state = co_await std::move(opening);
    if (!state) co_return std::unexpected(state.error());
    auto running = run_server(std::move(*state));
    co_return co_await std::move(running);
}

}  // namespace norvale::server
