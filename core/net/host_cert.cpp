#include "core/net/host_cert.hpp"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sodium.h>

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/files.hpp"
#include "base/sodium.hpp"

namespace norvale::net {
namespace {

constexpr std::string_view host_name = "norvale-host";
constexpr std::string_view certificate_file = "host.crt.der";
constexpr std::string_view key_file = "host.key.der";

struct CrtDeleter {
    void operator()(gnutls_x509_crt_t crt) const { gnutls_x509_crt_deinit(crt); }
};
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDeleter>;
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter>;

Error tls_error(int code, std::string_view text) { return Error(std::string(text) + ": " + gnutls_strerror(code)); }

// A stored document, or nothing when it is missing or cannot be read.
std::optional<std::vector<std::uint8_t>> read_stored(const std::filesystem::path& path) {
    auto content = files::read_file(path);
    if (!content || !*content) return std::nullopt;
    return std::vector<std::uint8_t>((*content)->begin(), (*content)->end());
}

gnutls_datum_t datum(const std::vector<std::uint8_t>& bytes) {
    return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())};
}

std::vector<std::uint8_t> take(gnutls_datum_t& out) {
    std::vector<std::uint8_t> bytes(out.data, out.data + out.size);
    gnutls_memset(out.data, 0, out.size);
    gnutls_free(out.data);
    return bytes;
}

// True when both documents parse and the key is the certificate's.
bool pair_matches(const HostCertificate& pair) {
    gnutls_x509_crt_t raw_crt = nullptr;
    gnutls_x509_privkey_t raw_key = nullptr;
    if (gnutls_x509_crt_init(&raw_crt) < 0) return false;
    Crt crt(raw_crt);
    if (gnutls_x509_privkey_init(&raw_key) < 0) return false;
    Key key(raw_key);

    const gnutls_datum_t crt_der = datum(pair.certificate_der);
    const gnutls_datum_t key_der = datum(pair.key_der);
    if (gnutls_x509_crt_import(crt.get(), &crt_der, GNUTLS_X509_FMT_DER) < 0 ||
        gnutls_x509_privkey_import_pkcs8(key.get(), &key_der, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN) < 0) {
        return false;
    }
    std::array<unsigned char, 64> crt_id{};
    std::array<unsigned char, 64> key_id{};
    std::size_t crt_id_size = crt_id.size();
    std::size_t key_id_size = key_id.size();
    if (gnutls_x509_crt_get_key_id(crt.get(), GNUTLS_KEYID_USE_SHA256, crt_id.data(), &crt_id_size) < 0 ||
        gnutls_x509_privkey_get_key_id(key.get(), GNUTLS_KEYID_USE_SHA256, key_id.data(), &key_id_size) < 0) {
        return false;
    }
    return crt_id_size == key_id_size &&
           std::equal(crt_id.begin(), crt_id.begin() + static_cast<std::ptrdiff_t>(crt_id_size), key_id.begin());
}

// A fresh ECDSA P-256 key.
Result<Key> generate_key() {
    gnutls_x509_privkey_t raw_key = nullptr;
    if (int rc = gnutls_x509_privkey_init(&raw_key); rc < 0) {
        return fail(tls_error(rc, "sertifika anahtarı oluşturulamadı"));
    }
    Key key(raw_key);
    if (int rc = gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                              GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        rc < 0) {
        return fail(tls_error(rc, "sertifika anahtarı oluşturulamadı"));
    }
    return key;
}

// A positive random serial of 16 bytes.
std::array<std::uint8_t, 16> random_serial() {
    ensure_sodium();
    std::array<std::uint8_t, 16> serial{};
    randombytes_buf(serial.data(), serial.size());
    serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7f) | 0x01);
    return serial;
}

// Makes `crt` the host's self-signed certificate for `key`: valid from a
// day ago (clocks differ) with no expiry, named "norvale-host". Returns
// GnuTLS's code of the first step that failed, else a non-negative one.
int sign_host_certificate(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
    const std::array<std::uint8_t, 16> serial = random_serial();
    const std::time_t now = std::time(nullptr);
    int rc = gnutls_x509_crt_set_version(crt, 3);
    if (rc >= 0) rc = gnutls_x509_crt_set_serial(crt, serial.data(), serial.size());
    if (rc >= 0) rc = gnutls_x509_crt_set_activation_time(crt, now - 24 * 3600);
    if (rc >= 0) rc = gnutls_x509_crt_set_expiration_time(crt, GNUTLS_X509_NO_WELL_DEFINED_EXPIRATION);
    if (rc >= 0) {
        rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, host_name.data(),
                                           static_cast<unsigned>(host_name.size()));
    }
    if (rc >= 0) {
        rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host_name.data(),
                                                  static_cast<unsigned>(host_name.size()), GNUTLS_FSAN_SET);
    }
    if (rc >= 0) rc = gnutls_x509_crt_set_key(crt, key);
    if (rc >= 0) rc = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
    return rc;
}

// The certificate and its key as the DER documents the files keep.
Result<HostCertificate> export_pair(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
    HostCertificate pair;
    gnutls_datum_t out{};
    if (int rc = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out); rc < 0) {
        return fail(tls_error(rc, "sertifika oluşturulamadı"));
    }
    pair.certificate_der = take(out);
    if (int rc = gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &out);
        rc < 0) {
        return fail(tls_error(rc, "sertifika anahtarı oluşturulamadı"));
    }
    pair.key_der = take(out);
    return pair;
}

Result<HostCertificate> generate() {
    auto key = generate_key();
    if (!key) return fail(std::move(key.error()));
    gnutls_x509_crt_t raw_crt = nullptr;
    if (int rc = gnutls_x509_crt_init(&raw_crt); rc < 0) {
        return fail(tls_error(rc, "sertifika oluşturulamadı"));
    }
    Crt crt(raw_crt);
    if (int rc = sign_host_certificate(crt.get(), key->get()); rc < 0) {
        return fail(tls_error(rc, "sertifika oluşturulamadı"));
    }
    return export_pair(crt.get(), key->get());
}

}  // namespace

Result<HostCertificate> load_or_create_host_cert(const std::filesystem::path& dir) {
    if (auto created = files::create_private_dirs(dir); !created) {
        return fail(created.error().wrap(dir.string() + " oluşturulamadı"));
    }
    const auto certificate_path = dir / certificate_file;
    const auto key_path = dir / key_file;

    const auto certificate = read_stored(certificate_path);
    const auto key = read_stored(key_path);
    if (certificate && key) {
        HostCertificate stored{*certificate, *key};
        if (pair_matches(stored)) return stored;
    }

    auto made = generate();
    if (!made) return made;
    for (const auto& [path, bytes] :
         {std::pair{certificate_path, &made->certificate_der}, std::pair{key_path, &made->key_der}}) {
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (auto written = files::write_file_atomic(path, text); !written) {
            return fail(written.error().wrap(path.string() + " yazılamadı"));
        }
    }
    return made;
}

}  // namespace norvale::net
