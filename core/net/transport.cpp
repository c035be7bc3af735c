#include "core/net/transport.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/dil/dil.hpp"
#include "core/net/fingerprint.hpp"
#include "rt/runtime.hpp"

namespace norvale::net {

quic::TransportSettings transport_config() {
    using std::chrono::milliseconds;
    quic::TransportSettings settings;
    settings.idle_timeout = milliseconds(20000);
    settings.keep_alive_interval = milliseconds(3000);
    settings.initial_rtt = milliseconds(50);
    settings.stream_receive_window = 0x1000000;
    settings.connection_receive_window = 0x2000000;
    settings.connection_send_window = 0x2000000;
    settings.max_concurrent_bidi_streams = 100;
    settings.max_concurrent_uni_streams = 16;
    settings.datagram_receive_buffer = 1250000;
    settings.datagram_send_buffer = 0x100000;
    settings.mtu_discovery = true;
    settings.max_udp_payload_size = 1452;
    return settings;
}

Result<quic::ClientConfig> client_crypto_config(std::string_view alpn, std::optional<std::string_view> fingerprint) {
    auto pin = parse_fingerprint(fingerprint);
    if (!pin) return fail(pin.error());
    quic::ClientConfig config;
    config.alpn = std::string(alpn);
    config.certificate_check.pinned_sha256 = std::move(*pin);
    config.certificate_check.mismatch_text = std::string(dil::cevir("sunucu sertifika parmak izi eşleşmiyor"));
    config.transport = transport_config();
    return config;
}

Result<std::shared_ptr<const quic::ServerConfig>> server_crypto_config(std::span<const std::uint8_t> certificate_der,
                                                                       std::span<const std::uint8_t> key_der,
                                                                       std::string_view alpn,
                                                                       quic::TransportSettings transport,
                                                                       quic::AdmissionLimits admission) {
    return quic::ServerConfig::create(certificate_der, key_der, std::string(alpn), std::move(transport),
                                      std::move(admission));
}

quic::Task<Result<quic::Endpoint>> make_endpoint(UdpSocket socket, std::shared_ptr<const quic::ServerConfig> server) {
    const auto executor = co_await boost::asio::this_coro::executor;
    boost::system::error_code ec;
    boost::asio::ip::udp::socket asio_socket(rt::network_executor(executor));
    asio_socket.assign(boost::asio::ip::udp::v4(), socket.native_handle(), ec);
    if (ec) co_return fail(Error::from_os(ec.value(), ""));
    socket.release();
    co_return quic::Endpoint::create(std::move(asio_socket), std::move(server));
}

}  // namespace norvale::net
