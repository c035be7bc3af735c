#include "core/cihazlar/cihaz_anahtari.hpp"

#include <sodium.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/sodium.hpp"
#include "core/config/helpers.hpp"
#include "proto/labels.hpp"
#include "proto/metin.hpp"

namespace norvale::cihazlar {
namespace {

constexpr std::string_view log_target = "norvale_core::cihazlar";

// The fixed bytes of the document around the seed (offset 16) and the public key (offset 51).
constexpr std::array<std::uint8_t, 16> document_head = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
                                                        0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr std::array<std::uint8_t, 3> public_key_tag = {0x81, 0x21, 0x00};

std::array<std::uint8_t, 32> public_key_of(std::span<const std::uint8_t, 32> seed) {
    ensure_sodium();
    std::array<std::uint8_t, 32> pk{};
    std::array<std::uint8_t, 64> sk{};
    ::crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    ::sodium_memzero(sk.data(), sk.size());
    return pk;
}

std::vector<std::uint8_t> prefixed(std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> buf(proto::labels::device_signature.size() + message.size());
    std::copy(message.begin(), message.end(),
              std::copy(proto::labels::device_signature.begin(), proto::labels::device_signature.end(), buf.begin()));
    return buf;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::optional<CihazAnahtari> key_of(const config::DataDir& home) {
    auto made = anahtari_hazirla(home / "device.key");
    if (made) return *made;
    log::warn(log_target, "cihaz anahtarı hazırlanamadı: " + made.error().full_text());
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> anahtar_belgesi_yap(std::span<const std::uint8_t, 32> seed) {
    const auto pk = public_key_of(seed);
    std::vector<std::uint8_t> doc(key_document_size);
    auto at = std::copy(document_head.begin(), document_head.end(), doc.begin());
    at = std::copy(seed.begin(), seed.end(), at);
    at = std::copy(public_key_tag.begin(), public_key_tag.end(), at);
    std::copy(pk.begin(), pk.end(), at);
    return doc;
}

std::optional<CihazAnahtari> anahtar_belgesi_coz(std::span<const std::uint8_t> document) {
    if (document.size() != key_document_size) return std::nullopt;
    if (!std::equal(document_head.begin(), document_head.end(), document.begin())) return std::nullopt;
    if (!std::equal(public_key_tag.begin(), public_key_tag.end(), document.begin() + 48)) return std::nullopt;
    CihazAnahtari key;
    std::copy_n(document.begin() + 16, 32, key.seed.begin());
    std::copy_n(document.begin() + 51, 32, key.public_key.begin());
    if (public_key_of(key.seed) != key.public_key) return std::nullopt;
    return key;
}

Result<CihazAnahtari> anahtari_hazirla(const std::filesystem::path& key_file) {
    // Valid document: the usual case, with no lock and nothing written.
    auto content = files::read_file(key_file);
    if (!content) return std::unexpected(std::move(content.error()));
    if (content->has_value()) {
        if (auto key = anahtar_belgesi_coz(as_bytes(**content))) return *key;
    }
    auto lock = files::FileLock::acquire(config::lock_file_of(key_file));
    if (!lock) return std::unexpected(std::move(lock.error()));
    // Another process may have written a key meanwhile.
    content = files::read_file(key_file);
    if (!content) return std::unexpected(std::move(content.error()));
    if (content->has_value()) {
        if (auto key = anahtar_belgesi_coz(as_bytes(**content))) return *key;
        log::warn(log_target, "cihaz anahtarı okunamadı; yenisi üretiliyor");
        if (auto aside = config::keep_damaged_aside(key_file); !aside) {
            return std::unexpected(std::move(aside.error()));
        }
    }
    std::array<std::uint8_t, 32> seed{};
    config::random_bytes(seed);
    const auto doc = anahtar_belgesi_yap(seed);
    ::sodium_memzero(seed.data(), seed.size());
    const std::string bytes(doc.begin(), doc.end());
    if (auto written = files::write_file_atomic(key_file, bytes); !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto key = anahtar_belgesi_coz(doc);
    if (!key) return fail("üretilen anahtar okunamadı");
    return *key;
}

CihazKimligi::CihazKimligi(const config::DataDir& home) : key_(key_of(home)) {}

std::vector<std::uint8_t> CihazKimligi::acik_anahtar() const {
    if (!key_) return {};
    return {key_->public_key.begin(), key_->public_key.end()};
}

std::string CihazKimligi::parmak_izi() const { return key_ ? parmak_izi_metni(key_->public_key) : std::string(); }

std::vector<std::uint8_t> CihazKimligi::imzala(std::span<const std::uint8_t> message) const {
    if (!key_) return {};
    std::array<std::uint8_t, 64> sk{};
    std::array<std::uint8_t, 32> pk{};
    ::crypto_sign_seed_keypair(pk.data(), sk.data(), key_->seed.data());
    const auto buf = prefixed(message);
    std::vector<std::uint8_t> signature(crypto_sign_BYTES);
    ::crypto_sign_detached(signature.data(), nullptr, buf.data(), buf.size(), sk.data());
    ::sodium_memzero(sk.data(), sk.size());
    return signature;
}

bool cihaz_imzasini_dogrula(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message) {
    if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.empty()) return false;
    if (signature.size() != crypto_sign_BYTES) return false;
    ensure_sodium();
    const auto buf = prefixed(message);
    return ::crypto_sign_verify_detached(signature.data(), buf.data(), buf.size(), public_key.data()) == 0;
}

std::string parmak_izi_metni(std::span<const std::uint8_t> bytes) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    ::crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return proto::kisa_parmak_izi(digest);
}

std::optional<std::string> sertifika_parmak_izi(std::span<const std::vector<std::uint8_t>> peer_chain) {
    if (peer_chain.empty()) return std::nullopt;
    return parmak_izi_metni(peer_chain.front());
}

}  // namespace norvale::cihazlar
