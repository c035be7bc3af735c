#include "core/net/host_cert.hpp"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/temp_dir.hpp"

namespace norvale::net {
namespace {

namespace fs = std::filesystem;

class HostCertTest : public ::testing::Test {
protected:
    norvale::testing::TempDir temp_{"norvale-net"};
    const fs::path root = temp_.path();
    const fs::path dir = root / "data" / "norvale";

    HostCertificate load() {
        auto pair = load_or_create_host_cert(dir);
        EXPECT_TRUE(pair.has_value()) << pair.error().full_text();
        return pair ? *pair : HostCertificate{};
    }

    std::vector<std::uint8_t> file(std::string_view name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static unsigned mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
};

TEST_F(HostCertTest, CreatesASelfSignedP256CertificateForTheHostName) {
    const HostCertificate pair = load();
    EXPECT_EQ(file("host.crt.der"), pair.certificate_der);
    EXPECT_EQ(file("host.key.der"), pair.key_der);
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(mode(root / "data"), 0700u);
    EXPECT_EQ(mode(dir / "host.crt.der"), 0600u);
    EXPECT_EQ(mode(dir / "host.key.der"), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    gnutls_x509_crt_t crt = nullptr;
    ASSERT_EQ(gnutls_x509_crt_init(&crt), 0);
    const gnutls_datum_t der{const_cast<unsigned char*>(pair.certificate_der.data()),
                             static_cast<unsigned>(pair.certificate_der.size())};
    ASSERT_EQ(gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER), 0);

    char san[64] = {};
    std::size_t san_size = sizeof san;
    EXPECT_EQ(gnutls_x509_crt_get_subject_alt_name(crt, 0, san, &san_size, nullptr), GNUTLS_SAN_DNSNAME);
    EXPECT_EQ(std::string_view(san, san_size), "norvale-host");
    std::size_t second_size = sizeof san;
    EXPECT_EQ(gnutls_x509_crt_get_subject_alt_name(crt, 1, san, &second_size, nullptr),
              GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE);

    unsigned bits = 0;
    EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(crt, &bits), GNUTLS_PK_ECDSA);
    EXPECT_EQ(bits, 256u);
    EXPECT_EQ(gnutls_x509_crt_get_signature_algorithm(crt), GNUTLS_SIGN_ECDSA_SHA256);
    unsigned status = 0;
    EXPECT_EQ(gnutls_x509_crt_verify(crt, &crt, 1, 0, &status), 0);
    EXPECT_EQ(status, 0u) << "not self-signed";
    gnutls_x509_crt_deinit(crt);
}

TEST_F(HostCertTest, KeepsAStoredPairThatBelongsTogether) {
    const HostCertificate first = load();
    const HostCertificate second = load();
    EXPECT_EQ(second.certificate_der, first.certificate_der);
    EXPECT_EQ(second.key_der, first.key_der);
}

TEST_F(HostCertTest, ReplacesAPairThatIsIncompleteOrMismatched) {
    const fs::path other_dir = root / "other";
    auto other = load_or_create_host_cert(other_dir);
    ASSERT_TRUE(other.has_value());
    struct Case {
        std::string_view name;
        std::function<void(const HostCertificate& current)> damage;
    };
    const Case cases[] = {
        {"key deleted", [&](const HostCertificate&) { fs::remove(dir / "host.key.der"); }},
        {"certificate deleted", [&](const HostCertificate&) { fs::remove(dir / "host.crt.der"); }},
        {"key of another pair", [&](const HostCertificate&) { write("host.key.der", other->key_der); }},
        {"certificate cut short",
         [&](const HostCertificate& current) {
             write("host.crt.der",
                   std::vector<std::uint8_t>(current.certificate_der.begin(), current.certificate_der.end() - 9));
         }},
    };

    for (const Case& c : cases) {
        const HostCertificate before = load();
        c.damage(before);
        const HostCertificate after = load();
        EXPECT_NE(after.certificate_der, before.certificate_der) << c.name;
        EXPECT_NE(after.key_der, before.key_der) << c.name;
        EXPECT_NE(after.key_der, other->key_der) << c.name;
        EXPECT_EQ(file("host.crt.der"), after.certificate_der) << c.name;
        EXPECT_EQ(file("host.key.der"), after.key_der) << c.name;
        const HostCertificate again = load();
        EXPECT_EQ(again.certificate_der, after.certificate_der) << c.name;
    }
}

}  // namespace
}  // namespace norvale::net
