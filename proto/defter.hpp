// The shared address-book record as it travels and is stored, its search
// text, and the merge that yields the displayed book.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace norvale::proto {

// Fields in wire order, which is also the order of the record's JSON keys.
struct DefterKaydi {
    std::string anahtar;  // identity; records are the same entry when equal byte for byte
    std::string ad;
    std::string hedef;  // device ID or address
    std::string not_;   // JSON key "not"
    std::vector<std::string> etiketler;
    std::string grup;
    std::string ekip;
    std::uint64_t guncellendi = 0;  // Unix seconds of the last change
    std::string yazan;
    bool operator==(const DefterKaydi&) const = default;
};

// `ad`, `hedef`, `not` and `grup` joined by blanks, then each tag after a
// blank, all lower-cased with `turkce_kucuk_harf`.
std::string defter_arama_metni(const DefterKaydi& kayit);

struct DefterBirlesimi {
    std::vector<DefterKaydi> kayitlar;
    // Some overlay record lost against a strictly newer base record.
    bool temel_daha_yeni = false;
};

// The base records overlaid by the pending ones (an equal or newer
// `guncellendi` wins), without the deleted keys that no pending record
// re-created, sorted stably by lower-cased group, then lower-cased name.
DefterBirlesimi defter_birlestir(std::span<const DefterKaydi> temel, std::span<const DefterKaydi> bekleyen,
                                 std::span<const std::string> silinen);

}  // namespace norvale::proto
