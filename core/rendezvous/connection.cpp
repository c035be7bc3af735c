#include "core/rendezvous/connection.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/net/fingerprint.hpp"
#include "core/net/resolve.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {
namespace {

constexpr std::string_view log_target = "norvale_core::rendezvous";

}  // namespace

quic::TransportSettings rendezvous_client_transport() {
    auto settings = net::transport_config();
    settings.active_connection_id_limit = 2;
    return settings;
}

quic::Task<Result<RendezvousConnection>> rendezvous_connect(config::Config settings) {
    auto resolving =
        rt::run_blocking([server = settings.server] { return net::resolve_addr(server, default_server_port); });
    auto server_addr = co_await std::move(resolving);
    if (!server_addr) {
        log::warn(log_target, "sunucu adresi çözümlenemedi: " + server_addr.error().full_text());
        co_return fail(std::string(dil::cevir("sunucu adresi çözümlenemedi")));
    }
    auto socket = net::bind_udp(0);
    if (!socket) co_return fail(std::move(socket.error()));
    auto making = net::make_endpoint(std::move(*socket));
    auto endpoint = co_await std::move(making);
    if (!endpoint) co_return fail(std::move(endpoint.error()));
    auto config = net::client_crypto_config(rendezvous_alpn, settings.server_fingerprint);
    if (!config) co_return fail(std::move(config.error()));
    config->transport = rendezvous_client_transport();
    const bool pinned = config->certificate_check.pinned_sha256.has_value();

    log::debug(log_target, "bağlantı sunucusuna bağlanılıyor", {{"addr", net::address_text(*server_addr)}});
    auto connecting = endpoint->connect(std::move(*config), *server_addr, std::string(rendezvous_server_name));
    auto limit = rt::sleep(handshake_limit);
    auto connected = co_await rt::first_of(std::move(connecting), std::move(limit));
    if (connected.index() == 1) co_return fail(std::string(dil::cevir("sunucuya bağlanırken zaman aşımı")));
    auto& connection = std::get<0>(connected);
    if (!connection) co_return fail(connection.error().wrap(std::string(dil::cevir("sunucuya bağlanılamadı"))));

    auto opening = connection->open_bi();
    auto stream = co_await std::move(opening);
    if (!stream) co_return fail(std::move(stream.error()));
    co_return RendezvousConnection{std::move(*endpoint),    std::move(*connection), std::move(stream->send),
                                   std::move(stream->recv), *server_addr,           pinned};
}

}  // namespace norvale::rendezvous
