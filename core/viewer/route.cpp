#include "core/viewer/route.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::udp;

constexpr std::string_view session_alpn = "quendal-session/1";
constexpr std::string_view host_server_name = "quendal";
// How long a direct connection attempt may take.
constexpr auto direct_connect_limit = 6s;

std::string translated(std::string_view text) { return std::string(dil::cevir(text)); }

// Stand-in for net's resolver until it lands (same declaration): an IPv4
// address with an optional port.
Result<udp::endpoint> resolve_addr(std::string_view text, std::uint16_t default_port) {
    const std::string_view trimmed = text::trim_space(text);
    const std::size_t colon = trimmed.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? trimmed : trimmed.substr(0, colon);
    std::uint16_t port = default_port;
    if (colon != std::string_view::npos) {
        const std::string_view digits = trimmed.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            return fail(dil::bicimle(dil::cevir("adres çözümlenemedi: {}"), {trimmed}));
        }
    }
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v4(std::string(host), ec);
    if (ec) return fail(dil::bicimle(dil::cevir("adres çözümlenemedi: {}"), {trimmed}));
    return udp::endpoint(address, port);
}

std::string address_text(const udp::endpoint& address) {
    return address.address().to_string() + ":" + std::to_string(address.port());
}

quic::Task<Result<quic::Connection>> connect_direct(udp::endpoint address) {
    auto socket = net::bind_udp(0);
    if (!socket) co_return std::unexpected(socket.error());
    auto endpoint = co_await net::make_endpoint(std::move(*socket));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    // No pin: the host's certificate is judged against the known devices.
    auto config = net::client_crypto_config(session_alpn, std::nullopt);
    if (!config) co_return std::unexpected(config.error());
    auto connecting = endpoint->connect(std::move(*config), address, std::string(host_server_name));
    co_return co_await rt::timeout(direct_connect_limit, std::move(connecting));
}

quic::Task<Result<Route>> direct_route(std::string typed, EventSink sink) {
    sink.status(dil::bicimle(dil::cevir("{} adresine bağlanılıyor…"), {typed}));
    // The resolver may ask the system's name service, which blocks.
    auto resolving = rt::run_blocking([typed] { return resolve_addr(typed, default_direct_port); });
    auto address = co_await std::move(resolving);
    if (!address) co_return std::unexpected(address.error());
    const std::string shown = address_text(*address);
    auto connecting = connect_direct(*address);
    auto connection = co_await std::move(connecting);
    if (!connection) {
        co_return std::unexpected(Error(dil::bicimle(dil::cevir("{} adresine bağlanılamadı"), {shown}), connection.error()));
    }
    co_return Route{std::move(*connection), dil::bicimle(dil::cevir("doğrudan IP ({})"), {shown})};
}

quic::Task<Result<Route>> id_route(config::Config settings, config::ConnectTarget target, EventSink sink,
                                   std::shared_ptr<const ViewerServices> services) {
    if (text::is_blank(settings.server)) {
        co_return fail(translated("ID ile bağlanmak için Ayarlar'dan sunucu adresi girin (ya da doğrudan IP kullanın)"));
    }
    if (!services) co_return std::unexpected(Error(translated("Uzak cihaza ulaşılamadı"), Error("sunucu istemcisi yok")));
    auto reaching = services->reach_by_id(std::move(settings), std::move(target), std::move(sink));
    co_return co_await std::move(reaching);
}

}  // namespace

quic::Task<Result<Route>> find_route(config::Config settings, config::ConnectTarget target, EventSink sink,
                                     std::shared_ptr<const ViewerServices> services) {
    auto finding = target.kind == config::ConnectTarget::Kind::Id
                       ? id_route(std::move(settings), target, sink, std::move(services))
                       : direct_route(target.text, sink);
    auto route = co_await std::move(finding);
    if (!route) co_return std::unexpected(route.error());
    sink.status(dil::bicimle(dil::cevir("Kimlik doğrulanıyor… ({})"), {route->label}));
    co_return std::move(*route);
}

}  // namespace norvale::viewer
