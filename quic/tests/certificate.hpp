// A self-signed ECDSA P-256 certificate made on the spot, for tests and
// benchmarks; nothing with a key is ever stored.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.hpp"

namespace norvale::quic::test {

struct TestCertificate {
    std::vector<std::uint8_t> certificate_der;
    std::vector<std::uint8_t> private_key_der;  // PKCS#8
    std::vector<std::uint8_t> sha256;           // of certificate_der
};

Result<TestCertificate> make_certificate();

}  // namespace norvale::quic::test
