#include "quic/detail/tls.hpp"

#include <cstring>
#include <mutex>

#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "base/log.hpp"
#include "quic/settings.hpp"

namespace norvale::quic {

namespace {

constexpr std::string_view log_target = log::library_target::quic;

// TLS 1.3 only, with the library's default ciphers and groups; QUIC has no
// middlebox compatibility mode.
constexpr const char* priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

void forward_gnutls_log(int level, const char* text) {
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    log::trace(log_target, "gnutls", {{"level", level}, {"line", line}});
}

void install_logging_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        gnutls_global_set_log_function(forward_gnutls_log);
        // Above level 4 GnuTLS dumps record contents and key material.
        gnutls_global_set_log_level(log::enabled(log::Level::trace, log_target) ? 4 : 0);
    });
}

// Replaces GnuTLS's own key-log writer, which honours SSLKEYLOGFILE: no key
// log is ever written.
int no_key_log(gnutls_session_t, const char*, const gnutls_datum_t*) { return 0; }

// One parsed priority list for every session of the process: parsing it
// per session costs each connection 8 KiB for as long as it lives. GnuTLS
// counts the sessions that use it, and this reference is never given back.
gnutls_priority_t shared_priority() {
    static gnutls_priority_t cache = [] {
        gnutls_priority_t p = nullptr;
        if (gnutls_priority_init(&p, priority, nullptr) != GNUTLS_E_SUCCESS)
            return static_cast<gnutls_priority_t>(nullptr);
        return p;
    }();
    return cache;
}

gnutls_certificate_credentials_t client_credentials() {
    static gnutls_certificate_credentials_t credentials = [] {
        gnutls_certificate_credentials_t c = nullptr;
        if (gnutls_certificate_allocate_credentials(&c) != GNUTLS_E_SUCCESS) return c;
        return c;
    }();
    return credentials;
}

Error tls_error(std::string_view what, int code) { return Error(std::string(what) + ": " + gnutls_strerror(code)); }

}  // namespace

Result<std::shared_ptr<const ServerConfig>> ServerConfig::create(std::span<const std::uint8_t> certificate_der,
                                                                 std::span<const std::uint8_t> private_key_der,
                                                                 std::string alpn, TransportSettings transport,
                                                                 AdmissionLimits admission) {
    if (alpn.empty() || alpn.size() > 255) return fail("ALPN 1 ile 255 bayt arası olmalı");
    gnutls_certificate_credentials_t credentials = nullptr;
    if (int rv = gnutls_certificate_allocate_credentials(&credentials); rv != GNUTLS_E_SUCCESS) {
        return fail(tls_error("sertifika bilgileri ayrılamadı", rv));
    }
    gnutls_datum_t cert{const_cast<unsigned char*>(certificate_der.data()),
                        static_cast<unsigned>(certificate_der.size())};
    gnutls_datum_t key{const_cast<unsigned char*>(private_key_der.data()),
                       static_cast<unsigned>(private_key_der.size())};
    if (int rv = gnutls_certificate_set_x509_key_mem2(credentials, &cert, &key, GNUTLS_X509_FMT_DER, nullptr,
                                                      GNUTLS_PKCS_PLAIN);
        rv < 0) {
        gnutls_certificate_free_credentials(credentials);
        return fail(tls_error("sunucu sertifikası yüklenemedi", rv));
    }
    std::shared_ptr<ServerConfig> config(new ServerConfig());
    config->alpn_ = std::move(alpn);
    config->transport_ = transport;
    config->admission_ = admission;
    config->credentials_ = credentials;
    return config;
}

ServerConfig::~ServerConfig() {
    if (credentials_) gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(credentials_));
}

namespace detail {

Result<gnutls_session_t> make_tls_session(bool server, const std::string& alpn, void* server_credentials,
                                          const std::string& server_name, ngtcp2_crypto_conn_ref* ref,
                                          gnutls_certificate_verify_function* verify) {
    install_logging_once();
    gnutls_session_t session = nullptr;
    // Nothing here resumes a session, so a server issues no session tickets:
    // each would cost both ends its record and a round of 1-RTT CRYPTO data.
    unsigned flags = (server ? GNUTLS_SERVER | GNUTLS_NO_TICKETS : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA;
    if (int rv = gnutls_init(&session, flags); rv != GNUTLS_E_SUCCESS) {
        return fail(tls_error("TLS oturumu açılamadı", rv));
    }
    auto fail_with = [&](std::string_view what, int rv) -> Result<gnutls_session_t> {
        gnutls_deinit(session);
        return fail(tls_error(what, rv));
    };
    gnutls_session_set_keylog_function(session, no_key_log);
    const gnutls_priority_t priorities = shared_priority();
    if (!priorities) return fail_with("TLS önceliği ayarlanamadı", GNUTLS_E_INTERNAL_ERROR);
    if (int rv = gnutls_priority_set(session, priorities); rv != GNUTLS_E_SUCCESS) {
        return fail_with("TLS önceliği ayarlanamadı", rv);
    }
    int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                            : ngtcp2_crypto_gnutls_configure_client_session(session);
    if (configured != 0) return fail_with("TLS oturumu QUIC için ayarlanamadı", GNUTLS_E_INTERNAL_ERROR);
    gnutls_session_set_ptr(session, ref);
    void* credentials = server ? server_credentials : client_credentials();
    if (int rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials); rv != GNUTLS_E_SUCCESS) {
        return fail_with("TLS sertifika bilgileri ayarlanamadı", rv);
    }
    gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                            static_cast<unsigned>(alpn.size())};
    if (int rv = gnutls_alpn_set_protocols(session, &protocol, 1, GNUTLS_ALPN_MANDATORY); rv != GNUTLS_E_SUCCESS) {
        return fail_with("ALPN ayarlanamadı", rv);
    }
    if (server) {
        gnutls_certificate_server_set_request(session, GNUTLS_CERT_IGNORE);
    } else {
        if (!server_name.empty()) {
            if (int rv = gnutls_server_name_set(session, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
                rv != GNUTLS_E_SUCCESS) {
                return fail_with("sunucu adı ayarlanamadı", rv);
            }
        }
        gnutls_session_set_verify_function(session, verify);
    }
    return session;
}

int recv_crypto_data(ngtcp2_conn* conn, ngtcp2_crypto_level level, std::uint64_t offset, const std::uint8_t* data,
                     std::size_t length, void* user_data) {
    if (ngtcp2_conn_get_tls_native_handle(conn) == nullptr) {
        constexpr std::uint8_t unexpected_message = 10;
        ngtcp2_conn_set_tls_alert(conn, unexpected_message);
        return NGTCP2_ERR_CRYPTO;
    }
    return ngtcp2_crypto_recv_crypto_data_cb(conn, level, offset, data, length, user_data);
}

void release_tls_session(ngtcp2_conn* conn, gnutls_session_t& session) {
    if (!session) return;
    ngtcp2_conn_set_tls_native_handle(conn, nullptr);
    gnutls_deinit(session);
    session = nullptr;
}

std::vector<std::uint8_t> peer_certificate(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    if (!chain || count == 0) return {};
    return {chain[0].data, chain[0].data + chain[0].size};
}

std::string selected_alpn(gnutls_session_t session) {
    gnutls_datum_t protocol{};
    if (gnutls_alpn_get_selected_protocol(session, &protocol) != GNUTLS_E_SUCCESS) return {};
    return {reinterpret_cast<const char*>(protocol.data), protocol.size};
}

Result<std::vector<std::uint8_t>> export_keying_material(gnutls_session_t session, std::string_view label,
                                                         std::size_t length) {
    std::vector<std::uint8_t> out(length);
    int rv = gnutls_prf_rfc5705(session, label.size(), label.data(), 0, nullptr, length,
                                reinterpret_cast<char*>(out.data()));
    if (rv != GNUTLS_E_SUCCESS) return fail(tls_error("TLS anahtar malzemesi türetilemedi", rv));
    return out;
}

}  // namespace detail
}  // namespace norvale::quic
