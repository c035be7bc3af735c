// This device's Ed25519 key in device.key: its one-time set-up, the public
// key and fingerprint, device signatures, and the fingerprint of the
// certificate a peer presented.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/config/data_dir.hpp"

namespace norvale::cihazlar {

inline constexpr std::size_t key_document_size = 83;

// A key pair: the 32-byte seed and the public key that belongs to it.
struct CihazAnahtari {
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> public_key{};
};

// The 83-byte PKCS#8 v2 document (OneAsymmetricKey, Ed25519 OID 1.3.101.112,
// seed and public key) of the key pair grown from `seed`.
std::vector<std::uint8_t> anahtar_belgesi_yap(std::span<const std::uint8_t, 32> seed);
// The key pair of a document of exactly that layout whose public key belongs
// to its seed; nothing otherwise.
std::optional<CihazAnahtari> anahtar_belgesi_coz(std::span<const std::uint8_t> document);

// The set-up on `key_file`: a valid document there is the key; a missing or
// invalid one (kept aside as "device.key.bozuk", with a warning) is replaced
// by a new key, written atomically. Any other read error fails: the file is
// never replaced only because it could not be read this time. Processes
// setting up at once agree on one key (a lock file beside it).
Result<CihazAnahtari> anahtari_hazirla(const std::filesystem::path& key_file);

// The device key of one installation, set up from home / "device.key" when
// the object is made. The set-up may wait for another process's lock, so
// make it on the blocking pool. When it fails (logged) the object holds no
// key and its members give empty results.
class CihazKimligi {
public:
    explicit CihazKimligi(const config::DataDir& home);

    std::vector<std::uint8_t> acik_anahtar() const;
    std::string parmak_izi() const;
    // A device signature over `message` (the prefix of cihaz_imzasini_dogrula first).
    std::vector<std::uint8_t> imzala(std::span<const std::uint8_t> message) const;

private:
    std::optional<CihazAnahtari> key_;
};

// True only for a 32-byte key, a non-empty signature and a valid Ed25519
// signature by that key over the device-signature prefix
// (proto::labels::device_signature) followed by `message`.
bool cihaz_imzasini_dogrula(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message);

// The fingerprint text of `bytes`: the first 8 bytes of their SHA-256 digest
// as upper-case hex in four groups of four joined by "-" (19 characters).
std::string parmak_izi_metni(std::span<const std::uint8_t> bytes);

// The fingerprint text of the first certificate (DER) of the chain a peer
// presented; nothing when the chain is empty.
std::optional<std::string> sertifika_parmak_izi(std::span<const std::vector<std::uint8_t>> peer_chain);

}  // namespace norvale::cihazlar
