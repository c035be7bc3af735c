#include "core/rendezvous/registration.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/host/handshake_shares.hpp"
#include "core/net/resolve.hpp"
#include "core/rendezvous/connection.hpp"
#include "core/rendezvous/pending_peers.hpp"
#include "core/rendezvous/prepare.hpp"
#include "proto/frame.hpp"
#include "rt/task.hpp"
#include "rt/task_group.hpp"

namespace norvale::rendezvous {
namespace {

constexpr std::string_view log_target = "norvale_core::rendezvous";
constexpr std::uint32_t protocol_version = 6;
constexpr std::chrono::seconds longest_pause{30};
constexpr std::chrono::seconds refusal_pause{60};

using ClientMsgQueue = rt::mpsc::Receiver<proto::ClientMsg>;

proto::client_msg::Register register_message(const config::Config& settings) {
    return {.device_id = settings.id,
            .secret = settings.secret,
            .server_key = proto::server_key_field(settings.server_key),
            .device_name = settings.display_name,
            .os = "Windows",
            .protocol = protocol_version};
}

// What the serve loop of one accepted registration works with.
struct Serving {
    RendezvousConnection& server;
    const std::shared_ptr<PendingPeers>& pending;
    const ClientMsgSender& queue;
    const host::RegistrationNoticeSender& notices;
    const std::shared_ptr<const quic::ServerConfig>& session_server;
    const RegistrationParts& parts;
    bool unpinned_key_logged = false;
};

void handle(Serving& serving, proto::server_msg::IncomingRequest request, const rt::Executor& executor) {
    auto place = serving.parts.preparations->try_take();
    if (!place) {
        // A flood makes many of these: not worth a warning each.
        log::debug(log_target, "gelen bağlantı hazırlanmadı: yer yok", {{"session", request.session}});
        (void)serving.queue.send(proto::client_msg::IncomingFailed{request.session, std::string(host::busy_text)});
        return;
    }
    const boost::asio::ip::udp::endpoint relay(serving.server.server_addr.address(), request.relay_port);
    IncomingRequest incoming{std::move(request.viewer_name), request.session, relay,
                             serving.pending->open(request.session), std::move(place)};
    // Independent of the registration: it ends on its own, at the latest
    // when its slot closes with the registration.
    (void)rt::spawn(executor, host_prepare_incoming(std::move(incoming), serving.queue, serving.notices,
                                                    serving.session_server, serving.parts.timings));
}

void handle(Serving& serving, proto::server_msg::SupportKey key) {
    // Anyone on the path to an unpinned server could play it and hand us
    // a key of their own.
    if (!serving.server.pinned) {
        if (!std::exchange(serving.unpinned_key_logged, true)) {
            log::warn(log_target, "kurumsal destek anahtarı yok sayıldı: sunucu sertifikası sabitlenmemiş");
        }
        return;
    }
    if (!serving.parts.support_key) return;
    const std::size_t revoked = key.iptal.size();
    serving.parts.support_key(std::move(key.public_key), std::move(key.iptal));
    log::info(log_target, "kurumsal destek anahtarı güncellendi", {{"iptal", revoked}});
}

// Serves what the server pushes until a read fails, and gives that failure.
quic::Task<Error> serve(Serving serving) {
    const auto executor = co_await boost::asio::this_coro::executor;
    for (;;) {
        auto reading = proto::read_server_msg(serving.server.recv);
        auto message = co_await std::move(reading);
        if (!message) co_return std::move(message.error());
        if (auto* request = std::get_if<proto::server_msg::IncomingRequest>(&*message)) {
            handle(serving, std::move(*request), executor);
        } else if (auto* candidates = std::get_if<proto::server_msg::PeerCandidates>(&*message)) {
            (void)serving.pending->deliver(std::move(*candidates));
        } else if (auto* key = std::get_if<proto::server_msg::SupportKey>(&*message)) {
            handle(serving, std::move(*key));
        }
    }
}

}  // namespace

std::chrono::seconds RetryPause::after(const Error& failure) {
    if (failure.kind<proto::RegistrationRefusal>()) next_ = refusal_pause;
    return std::exchange(next_, std::min(next_ * 2, longest_pause));
}

quic::Task<void> rendezvous_sender(ClientMsgQueue queue, quic::SendStream send) {
    for (;;) {
        auto taking = queue.recv();
        auto message = co_await std::move(taking);
        if (!message) co_return;
        auto writing = proto::write_client_msg(send, *message);
        if (!co_await std::move(writing)) co_return;
    }
}

quic::Task<void> rendezvous_aux_task(ClientMsgSender queue, Timings timings) {
    for (;;) {
        auto waiting = timings.sleep(timings.keep_alive);
        co_await std::move(waiting);
        if (!queue.send(proto::client_msg::KeepAlive{})) co_return;
    }
}

quic::Task<Error> host_registration(config::Config settings, std::shared_ptr<const quic::ServerConfig> server,
                                    host::RegistrationNoticeSender notices, RegistrationParts parts) {
    auto connecting = rendezvous_connect(settings);
    auto connection = co_await std::move(connecting);
    if (!connection) co_return std::move(connection.error());
    auto registering = proto::write_client_msg(connection->send, register_message(settings));
    if (auto written = co_await std::move(registering); !written) co_return std::move(written.error());
    auto reading = proto::read_server_msg(connection->recv);
    auto verdict = co_await std::move(reading);
    if (!verdict) co_return std::move(verdict.error());
    if (auto* refused = std::get_if<proto::server_msg::ServerError>(&*verdict)) {
        const auto kind = proto::registration_refusal(refused->text);
        Error refusal(std::move(refused->text));
        co_return kind ? std::move(refusal).with_kind(*kind) : refusal;
    }
    if (!std::holds_alternative<proto::server_msg::Registered>(*verdict)) {
        co_return Error("beklenmeyen sunucu yanıtı");
    }
    log::info(log_target, "bağlantı sunucusuna bağlanıldı", {{"addr", net::address_text(connection->server_addr)}});
    (void)notices.send(host::registration_notice::Status{std::string(dil::cevir("Sunucuya bağlı")), true});

    const auto executor = co_await boost::asio::this_coro::executor;
    auto [queue, queued] = rt::mpsc::unbounded<proto::ClientMsg>();
    const auto pending = std::make_shared<PendingPeers>();
    rt::TaskGroup side(executor);
    (void)side.spawn(rendezvous_sender(std::move(queued), std::move(connection->send)));
    (void)side.spawn(rendezvous_aux_task(queue, parts.timings));
    auto serving = serve(Serving{*connection, pending, queue, notices, server, parts});
    Error ended = co_await std::move(serving);
    auto stopping = side.close();
    co_await std::move(stopping);
    connection->connection.close(0, "bye");
    co_return ended;
}

quic::Task<void> host_registration_task(config::Config settings, std::shared_ptr<const quic::ServerConfig> server,
                                        host::RegistrationNoticeSender notices, RegistrationParts parts) {
    RetryPause pause;
    for (;;) {
        auto attempt = host_registration(settings, server, notices, parts);
        const Error ended = co_await std::move(attempt);
        std::string text = ended.full_text();
        log::warn(log_target, "rendezvous: " + text);
        const auto wait = pause.after(ended);
        (void)notices.send(host::registration_notice::Status{std::move(text), false});
        auto waiting = parts.timings.sleep(wait);
        co_await std::move(waiting);
    }
}

host::RegistrationTask registration_task(RegistrationParts parts) {
    return [parts = std::move(parts)](config::Config settings, std::shared_ptr<const quic::ServerConfig> server,
                                      host::RegistrationNoticeSender notices) {
        return host_registration_task(std::move(settings), std::move(server), std::move(notices), parts);
    };
}

}  // namespace norvale::rendezvous
