// A host and a viewer on real QUIC over 127.0.0.1, for the tests of this module.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/net/host_cert.hpp"
#include "core/net/transport.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::net::testing {

inline constexpr std::string_view session_alpn = "quendal-session/1";

// A test with a directory of its own for the host's certificate, removed
// when the test ends.
class HostDirTest : public ::testing::Test {
protected:
    norvale::testing::TempDir temp_{"norvale-host"};
    const std::filesystem::path dir = temp_.path();
};

// A host endpoint listening on 127.0.0.1 with a certificate kept in `dir`.
struct TestHost {
    quic::Endpoint endpoint;
    boost::asio::ip::udp::endpoint address;
    HostCertificate certificate;
};

inline quic::Task<Result<TestHost>> start_host(const std::filesystem::path& dir) {
    auto certificate = load_or_create_host_cert(dir);
    if (!certificate) co_return std::unexpected(certificate.error());
    auto server = server_crypto_config(certificate->certificate_der, certificate->key_der, session_alpn);
    if (!server) co_return std::unexpected(server.error());
    auto socket = bind_udp(0);
    if (!socket) co_return std::unexpected(socket.error());
    const auto port = socket->local_port();
    if (!port) co_return std::unexpected(port.error());
    auto endpoint = co_await make_endpoint(std::move(*socket), *server);
    if (!endpoint) co_return std::unexpected(endpoint.error());
    co_return TestHost{
        std::move(*endpoint), {boost::asio::ip::make_address_v4("127.0.0.1"), *port}, std::move(*certificate)};
}

inline quic::Task<Result<quic::Endpoint>> client_endpoint() {
    auto socket = bind_udp(0);
    if (!socket) co_return std::unexpected(socket.error());
    co_return co_await make_endpoint(std::move(*socket));
}

inline quic::Task<Result<quic::Connection>> connect_to(quic::Endpoint& endpoint,
                                                       const boost::asio::ip::udp::endpoint& address,
                                                       std::optional<std::string_view> fingerprint = std::nullopt) {
    auto config = client_crypto_config(session_alpn, fingerprint);
    if (!config) co_return std::unexpected(config.error());
    co_return co_await endpoint.connect(*config, address, "quendal");
}

}  // namespace norvale::net::testing
