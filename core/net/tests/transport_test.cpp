#include "core/net/transport.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/net/tests/quic_harness.hpp"
#include "tests/support/run_coroutine.hpp"

namespace norvale::net {
namespace {

using norvale::testing::run_coroutine;

class TransportTest : public testing::HostDirTest {
protected:
    // Connects to a fresh host with `fingerprint` (a function of the host's
    // certificate digest in hex) and gives the connection's error text, or
    // "" on success.
    template <class Pin>
    std::string connect_with(Pin pin) {
        return run_coroutine([&]() -> quic::Task<std::string> {
            auto host = co_await testing::start_host(dir);
            auto client = co_await testing::client_endpoint();
            if (!host || !client) co_return "set-up";
            std::array<std::uint8_t, 32> digest{};
            crypto_hash_sha256(digest.data(), host->certificate.certificate_der.data(),
                               host->certificate.certificate_der.size());
            std::array<char, 65> hex{};
            sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
            const std::string text = pin(std::string(hex.data()));
            auto connection = co_await testing::connect_to(*client, host->address, text);
            std::string outcome = connection ? "" : connection.error().full_text();
            client->close(0, "");
            host->endpoint.close(0, "");
            co_return outcome;
        }());
    }
};

TEST_F(TransportTest, PinnedFingerprintMustMatchTheServerCertificate) {
    EXPECT_EQ(connect_with([](std::string hex) { return hex; }), "");
    EXPECT_EQ(connect_with([](std::string) { return std::string("   "); }), "");
    // Pairs joined by ":", every other pair in upper case.
    EXPECT_EQ(connect_with([](std::string hex) {
                  std::string pairs;
                  for (std::size_t i = 0; i < hex.size(); i += 2) {
                      if (i > 0) pairs += ':';
                      for (char c : hex.substr(i, 2)) {
                          pairs += (i % 4 == 0) ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                      }
                  }
                  return pairs;
              }),
              "");
    const std::string mismatch = "sunucu sertifika parmak izi eşleşmiyor";
    EXPECT_NE(connect_with([](std::string hex) { return hex.substr(0, 62); }).find(mismatch), std::string::npos);
    EXPECT_NE(connect_with([](std::string hex) { return std::string(hex.rbegin(), hex.rend()); }).find(mismatch),
              std::string::npos);
}

TEST(ClientCryptoConfig, RefusesAFingerprintThatIsNotHex) {
    const auto config = client_crypto_config("quendal-rv/1", "ab-cd-ef");
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().full_text(), "Invalid character '-' at position 2");
}

}  // namespace
}  // namespace norvale::net
