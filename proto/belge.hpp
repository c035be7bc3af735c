// Support-access documents: the institution role, the document as it travels
// (payload and signature), the decoded payload and the text the institution
// server signs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace norvale::proto {

using Bytes = std::vector<std::uint8_t>;

enum class KurumRolu : std::uint32_t { Yonetici, Destek, Kullanici };
constexpr std::uint32_t wire_enum_size(KurumRolu) { return 3; }

// A signed support-access document.
struct ErisimBelgesi {
    Bytes icerik;  // the encoded `BelgeIcerigi`
    Bytes imza;    // Ed25519 signature over `erisim_belgesi_imza_metni(icerik)`
    bool operator==(const ErisimBelgesi&) const = default;
};

// The decoded payload of a support-access document, fields in wire order.
// Nothing is checked here; `surum`, the times and the bindings are the
// verifier's.
struct BelgeIcerigi {
    std::uint32_t surum = 0;  // payload format version
    std::string kullanici;    // account of the staff member
    std::string ad;           // display name of the staff member
    KurumRolu rol = KurumRolu::Kullanici;
    std::string hedef;          // device ID the document is for (compared by digits); empty: any
    std::string cihaz;          // device-key fingerprint text the document is bound to
    std::uint64_t verilis = 0;  // valid from, Unix seconds
    std::uint64_t bitis = 0;    // valid until, Unix seconds
    std::string seri;           // serial, by which the document is revoked
    bool operator==(const BelgeIcerigi&) const = default;
};

// Decodes a document payload; fails with the decoding failure's text.
Result<BelgeIcerigi> erisim_belgesi_coz(std::span<const std::uint8_t> icerik);

// The signed text: the 26-byte document label followed by the payload.
Bytes erisim_belgesi_imza_metni(std::span<const std::uint8_t> icerik);

}  // namespace norvale::proto
