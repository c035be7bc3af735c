#include "quic/tests/certificate.hpp"

#include <sodium.h>

#include <ctime>
#include <memory>
#include <string>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "base/sodium.hpp"

namespace norvale::quic::test {

namespace {

Result<std::vector<std::uint8_t>> take(int rv, gnutls_datum_t& d, const char* what) {
    if (rv < 0) return fail(std::string(what) + ": " + gnutls_strerror(rv));
    std::vector<std::uint8_t> v(d.data, d.data + d.size);
    gnutls_free(d.data);
    return v;
}

}  // namespace

Result<TestCertificate> make_certificate() {
    ensure_sodium();
    gnutls_x509_privkey_t raw_key = nullptr;
    gnutls_x509_crt_t raw_crt = nullptr;
    if (gnutls_x509_privkey_init(&raw_key) < 0 || gnutls_x509_crt_init(&raw_crt) < 0) return fail("gnutls init");
    std::unique_ptr<gnutls_x509_privkey_int, decltype(&gnutls_x509_privkey_deinit)> key(raw_key,
                                                                                        gnutls_x509_privkey_deinit);
    std::unique_ptr<gnutls_x509_crt_int, decltype(&gnutls_x509_crt_deinit)> crt(raw_crt, gnutls_x509_crt_deinit);
    if (gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) <
        0) {
        return fail("key generation failed");
    }
    unsigned char serial[8];
    randombytes_buf(serial, sizeof serial);
    serial[0] &= 0x7f;
    std::time_t now = std::time(nullptr);
    gnutls_x509_crt_set_version(crt.get(), 3);
    gnutls_x509_crt_set_serial(crt.get(), serial, sizeof serial);
    gnutls_x509_crt_set_activation_time(crt.get(), now - 3600);
    gnutls_x509_crt_set_expiration_time(crt.get(), now + 24 * 3600);
    gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_DNSNAME, "norvale-test", 12, GNUTLS_FSAN_SET);
    gnutls_x509_crt_set_key(crt.get(), key.get());
    if (int rv = gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA256, 0); rv < 0) {
        return fail(std::string("signing failed: ") + gnutls_strerror(rv));
    }
    TestCertificate out;
    gnutls_datum_t d{};
    auto der = take(gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_DER, &d), d, "certificate export");
    if (!der) return fail(der.error());
    out.certificate_der = std::move(*der);
    auto pkcs8 = take(gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &d),
                      d, "key export");
    if (!pkcs8) return fail(pkcs8.error());
    out.private_key_der = std::move(*pkcs8);
    out.sha256.resize(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(out.sha256.data(), out.certificate_der.data(), out.certificate_der.size());
    return out;
}

}  // namespace norvale::quic::test
