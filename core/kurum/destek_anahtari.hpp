// The institution's support key as this host keeps it: the record the server
// pushes (the public key that signs support-access documents and the serials
// it revoked), its file kurum-anahtar.json in the data directory, and one
// process-wide copy per data directory that its loads and updates share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "core/config/data_dir.hpp"

namespace norvale::kurum {

// The key record, in file order. Every key may be missing from the file; the
// file may also give the three values as an array in this order.
struct DestekAnahtar {
    std::string pubkey;              // the Ed25519 public key, written as 64 lower-case hex digits
    std::vector<std::string> iptal;  // serials of revoked documents
    std::uint64_t guncellendi = 0;   // Unix seconds of the last update from the server

    static auto json_fields() {
        return std::tuple{json::field("pubkey", &DestekAnahtar::pubkey), json::field("iptal", &DestekAnahtar::iptal),
                          json::field("guncellendi", &DestekAnahtar::guncellendi)};
    }
    static constexpr json::Rules json_rules{.name = "DestekAnahtar", .positional = json::Positional::prefix};
    friend bool operator==(const DestekAnahtar&, const DestekAnahtar&) = default;
};

// The file of the data directory `home`: home / "kurum-anahtar.json".
std::filesystem::path destek_anahtari_yolu(const config::DataDir& home);

// The key the text of a key file holds: nothing when the text is no usable
// record (a key given twice, a value of the wrong type, anything but white
// space after it) or when its `pubkey` is empty.
std::optional<DestekAnahtar> destek_anahtarini_oku(std::string_view text);

// The key of `home`: its cached copy once there is one; else the file's key,
// which then becomes the cached copy. Nothing, silently, when the file is
// missing, unreadable or unusable.
std::optional<DestekAnahtar> destek_anahtarini_yukle(const config::DataDir& home);

// Stores the key the server pushed, always, without comparing it with the
// one held: `pubkey` the hex text of `public_key`, `guncellendi` now. The
// cached copy takes it at once; the file is then replaced atomically. A
// failed write is logged at warn ("kurum anahtarı yazılamadı: {}") and leaves
// the previous file in place; it is not returned.
void destek_anahtarini_guncelle(const config::DataDir& home, std::vector<std::uint8_t> public_key,
                                std::vector<std::string> iptal);

}  // namespace norvale::kurum
