// The host's self-signed TLS certificate, kept in the data directory and made
// on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.hpp"

namespace norvale::net {

struct HostCertificate {
    std::vector<std::uint8_t> certificate_der;  // X.509, DER
    std::vector<std::uint8_t> key_der;          // PKCS#8, DER
};

// Returns the pair stored in `dir` as "host.crt.der" and "host.key.der" when
// both are there and the key belongs to the certificate; otherwise makes a
// new ECDSA P-256 key and a self-signed certificate for "norvale-host" and
// stores both (each written whole through a temporary file, mode 0600).
// `dir` is created (0700, with its parents) when missing.
Result<HostCertificate> load_or_create_host_cert(const std::filesystem::path& dir);

}  // namespace norvale::net
