#include "tests/support/quic_loopback.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>

#include "quic/tests/certificate.hpp"

namespace norvale::testing {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr std::string_view alpn = "norvale-test/1";

udp::socket loopback_socket(const asio::any_io_executor& executor) {
    udp::socket socket(executor, udp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(0x800000));
    socket.set_option(asio::socket_base::send_buffer_size(0x800000));
    socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    return socket;
}

}  // namespace

quic::Task<Result<QuicLoopback>> connect_quic_loopback(std::optional<asio::any_io_executor> viewer_executor,
                                                       LoopbackRoute route) {
    const auto executor = co_await asio::this_coro::executor;
    Result<quic::test::TestCertificate> certificate = quic::test::make_certificate();
    if (!certificate) co_return std::unexpected(certificate.error());
    auto server =
        quic::ServerConfig::create(certificate->certificate_der, certificate->private_key_der, std::string(alpn));
    if (!server) co_return std::unexpected(server.error());
    auto host_endpoint = quic::Endpoint::create(loopback_socket(executor), *server);
    if (!host_endpoint) co_return std::unexpected(host_endpoint.error());
    auto viewer_endpoint = quic::Endpoint::create(loopback_socket(viewer_executor.value_or(executor)));
    if (!viewer_endpoint) co_return std::unexpected(viewer_endpoint.error());

    quic::ClientConfig client{.alpn = std::string(alpn), .certificate_check = {}, .transport = {}};
    const auto host_address = route ? route(host_endpoint->local_address()) : host_endpoint->local_address();
    auto connecting = viewer_endpoint->connect(std::move(client), host_address, "norvale-test");
    Result<quic::Connection> viewer = co_await std::move(connecting);
    if (!viewer) co_return std::unexpected(viewer.error());
    Result<quic::Connection> host = co_await host_endpoint->accept();
    if (!host) co_return std::unexpected(host.error());
    co_return QuicLoopback{std::move(*host_endpoint), std::move(*viewer_endpoint), std::move(*host),
                           std::move(*viewer)};
}

}  // namespace norvale::testing
