#include "core/viewer/route.hpp"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/net/punch.hpp"
#include "core/net/resolve.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

using boost::asio::ip::udp;

constexpr std::string_view session_alpn = "quendal-session/1";
// The system's resolver gives up by itself after a few tries of a few
// seconds each; a name service that keeps it waiting longer ends the
// connection with "zaman aşımı".
constexpr std::chrono::seconds name_lookup_wait{15};

quic::Task<Result<quic::Connection>> connect_direct(udp::endpoint address) {
    auto socket = net::bind_udp(0);
    if (!socket) co_return std::unexpected(socket.error());
    auto endpoint = co_await net::make_endpoint(std::move(*socket));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    // No pin: the host's certificate is judged against the known devices.
    auto config = net::client_crypto_config(session_alpn, std::nullopt);
    if (!config) co_return std::unexpected(config.error());
    auto racing = net::punch_race(net::PunchRequest{.candidates = {address},
                                                    .relay = std::nullopt,
                                                    .relay_head_start = std::chrono::milliseconds{0},
                                                    .endpoint = std::move(*endpoint),
                                                    .config = std::move(*config)});
    auto route = co_await std::move(racing);
    if (!route) co_return std::unexpected(route.error());
    // The race's own label is not shown: this road names the address itself.
    co_return std::move(route->connection);
}

quic::Task<Result<Route>> direct_route(std::string typed, EventSink sink) {
    sink.status(ConnectStage::resolve, dil::bicimle(dil::cevir("{} adresine bağlanılıyor…"), {typed}));
    // The resolver may ask the system's name service, which blocks.
    auto resolving =
        rt::run_blocking_for(name_lookup_wait, [typed] { return net::resolve_addr(typed, default_direct_port); });
    auto address = co_await std::move(resolving);
    if (!address) co_return std::unexpected(stopped_at(address.error(), ConnectStage::resolve));
    const std::string shown = net::address_text(*address);
    auto connecting = connect_direct(*address);
    auto connection = co_await std::move(connecting);
    if (!connection) {
        const ConnectStage stage = attempt_stage(connection.error());
        co_return std::unexpected(stopped_at(
            Error(dil::bicimle(dil::cevir("{} adresine bağlanılamadı"), {shown}), connection.error()), stage));
    }
    co_return Route{std::move(*connection), dil::bicimle(dil::cevir("doğrudan IP ({})"), {shown})};
}

quic::Task<Result<Route>> id_route(config::Config settings, config::ConnectTarget target, EventSink sink,
                                   std::shared_ptr<const ViewerServices> services) {
    if (text::is_blank(settings.server)) {
        co_return fail(Error(std::string(dil::cevir(
                                 "ID ile bağlanmak için Ayarlar'dan sunucu adresi girin (ya da doğrudan IP kullanın)")))
                           .with_kind(ConnectStage::rendezvous));
    }
    if (!services) {
        co_return fail(Error(std::string(dil::cevir("Uzak cihaza ulaşılamadı")), Error("sunucu istemcisi yok"))
                           .with_kind(ConnectStage::rendezvous));
    }
    auto reaching = services->reach_by_id(std::move(settings), std::move(target), std::move(sink));
    co_return co_await std::move(reaching);
}

}  // namespace

quic::Task<Result<Route>> find_route(config::Config settings, config::ConnectTarget target, EventSink sink,
                                     std::shared_ptr<const ViewerServices> services) {
    auto finding = target.kind == config::ConnectTarget::Kind::id
                       ? id_route(std::move(settings), target, sink, std::move(services))
                       : direct_route(target.text, sink);
    auto route = co_await std::move(finding);
    if (!route) co_return std::unexpected(route.error());
    sink.status(ConnectStage::key_check, dil::bicimle(dil::cevir("Kimlik doğrulanıyor… ({})"), {route->label}));
    co_return std::move(*route);
}

}  // namespace norvale::viewer
