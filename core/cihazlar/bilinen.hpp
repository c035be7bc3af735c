// known-devices.json: the peers this installation has met, by the
// fingerprint of their key, so that a changed key is noticed and a host can
// admit only devices it knows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/data_dir.hpp"

namespace norvale::cihazlar {

// Host: a host this computer connected to as viewer; Viewer: a viewer that
// connected to this computer. The system's own names for the roles: they
// are written by name as the `rol` of each entry in known-devices.json.
enum class CihazRolu : std::uint8_t {
    // NOLINTBEGIN(readability-identifier-naming)
    Host = 0,
    Viewer = 1,
    // NOLINTEND(readability-identifier-naming)
};
constexpr std::array<std::string_view, 2> json_names(CihazRolu) { return {"Host", "Viewer"}; }

struct BilinenCihaz {
    std::string fp;     // a host's certificate fingerprint, or a viewer's key fingerprint
    std::string ad;     // name shown
    std::string hedef;  // the target as given when recorded; empty for entries a host made
    CihazRolu rol = CihazRolu::Host;
    std::uint64_t son = 0;  // Unix seconds of the last contact

    static auto json_fields() {
        return std::tuple{json::field("fp", &BilinenCihaz::fp), json::field("ad", &BilinenCihaz::ad),
                          json::field("hedef", &BilinenCihaz::hedef), json::field("rol", &BilinenCihaz::rol),
                          json::field("son", &BilinenCihaz::son)};
    }
    friend bool operator==(const BilinenCihaz&, const BilinenCihaz&) = default;
};

// The whole file.
struct Defter {
    std::vector<BilinenCihaz> cihazlar;
    static auto json_fields() { return std::tuple{json::field("cihazlar", &Defter::cihazlar)}; }
};

// The answer of checking a target's key.
struct HedefAnahtarDurumu {
    // The system's own names for the answers; they go to the viewer's
    // connect path, which asks before a changed key is trusted.
    enum class Kind : std::uint8_t {
        // NOLINTBEGIN(readability-identifier-naming)
        Bilinmiyor,
        Ayni,
        Degisti,
        // NOLINTEND(readability-identifier-naming)
    };
    Kind kind = Kind::Bilinmiyor;
    std::string ad;       // Ayni, Degisti: the entry's name
    std::string eski_fp;  // Degisti: the stored fingerprint
    friend bool operator==(const HedefAnahtarDurumu&, const HedefAnahtarDurumu&) = default;
};

// The list of the data directory `home`: home / "known-devices.json".
std::filesystem::path bilinen_cihazlar_yolu(const config::DataDir& home);

// The list in file order; empty when the file is missing or invalid.
std::vector<BilinenCihaz> bilinen_cihazlari_yukle(const config::DataDir& home);

// Writes the list whole and atomically; the operating system's error on failure.
Result<void> bilinen_cihazlari_kaydet(const config::DataDir& home, const std::vector<BilinenCihaz>& list);

// True when an entry of `rol` has exactly `fp`; false for an empty `fp`.
bool bilinen_cihaz_mi(const config::DataDir& home, CihazRolu rol, std::string_view fp);

// The first entry of `rol` whose normalised target equals the normalised
// `hedef` decides. Reads only.
HedefAnahtarDurumu hedef_anahtarini_denetle(const config::DataDir& home, CihazRolu rol, std::string_view hedef,
                                            std::string_view fp);

// The changes below read, change and save the file under a lock that
// excludes every other change, in this process and in others. A failed save
// is logged ("bilinen cihazlar kaydedilemedi: {}"), not returned. A file that
// cannot be understood is kept aside before the new list takes its place.

// Records a peer (nothing for an empty `fp`): the entry of `rol` with the
// same normalised target (with the same `fp` when the target is empty) gets
// `fp`, `hedef` and the time, and `ad` when it had none; else a new entry.
void cihazi_hatirla(const config::DataDir& home, CihazRolu rol, std::string_view hedef, std::string_view fp,
                    std::string_view ad);

// Removes every entry, of either role, with exactly `fp`.
void cihazi_unut(const config::DataDir& home, std::string_view fp);

// Sets `ad` of every entry, of either role, with exactly `fp`.
void cihaz_adini_degistir(const config::DataDir& home, std::string_view fp, std::string_view ad);

}  // namespace norvale::cihazlar
