// oturumlar.json: one record per finished session, newest first, pruned by
// age and capped, appended from the host side and every viewer process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"

namespace norvale::gunluk {

inline constexpr std::size_t en_cok_kayit = 5000;

// One transferred file; every key is required when read.
struct DosyaKaydi {
    std::string ad;
    std::uint64_t boyut = 0;
    bool giden = false;  // the file left this computer

    static auto json_fields() {
        return std::tuple{json::field("ad", &DosyaKaydi::ad), json::field("boyut", &DosyaKaydi::boyut),
                          json::field("giden", &DosyaKaydi::giden)};
    }
    static constexpr json::Rules json_rules{
        .name = "DosyaKaydi", .absent_allowed = false, .positional = json::Positional::none};
    friend bool operator==(const DosyaKaydi&, const DosyaKaydi&) = default;
};

// One finished session; every key may be missing when read.
struct Kayit {
    std::uint64_t id = 0;
    std::string rol = "host";  // "host" or "izleyici"
    std::uint64_t baslangic = 0;
    std::uint64_t sure = 0;
    std::string cihaz;
    std::string fp;
    std::string hedef;
    std::string yol;
    std::vector<std::string> ozellikler;
    std::vector<DosyaKaydi> dosyalar;
    std::string sonuc;
    std::string destek;

    static auto json_fields() {
        return std::tuple{json::field("id", &Kayit::id),
                          json::field("rol", &Kayit::rol),
                          json::field("baslangic", &Kayit::baslangic),
                          json::field("sure", &Kayit::sure),
                          json::field("cihaz", &Kayit::cihaz),
                          json::field("fp", &Kayit::fp),
                          json::field("hedef", &Kayit::hedef),
                          json::field("yol", &Kayit::yol),
                          json::field("ozellikler", &Kayit::ozellikler),
                          json::field("dosyalar", &Kayit::dosyalar),
                          json::field("sonuc", &Kayit::sonuc),
                          json::field("destek", &Kayit::destek)};
    }
    friend bool operator==(const Kayit&, const Kayit&) = default;
};

// The log of the data directory `home`: home / "oturumlar.json".
std::filesystem::path gunluk_yolu(const config::DataDir& home);

// The log newest first, at most 5000 records; empty when the file is
// missing or unreadable.
std::vector<Kayit> gunlugu_yukle(const config::DataDir& home);

// Drops records that started before now − days × 86400 (none for 0 days),
// orders by start, newest first (records of the same second in reverse input
// order), and keeps the newest 5000.
std::vector<Kayit> gunlugu_sirala_buda(std::vector<Kayit> list, std::uint32_t days);
std::vector<Kayit> gunlugu_sirala_buda(std::vector<Kayit> list, std::uint32_t days, std::uint64_t now);

// Writes the list whole and atomically; the operating system's error on failure.
Result<void> gunlugu_kaydet(const config::DataDir& home, const std::vector<Kayit>& list);

// Stores one finished session when `session_log` is on, replacing a record
// with the same id and applying `session_log_days`. Blocking; a failure is
// logged ("oturum geçmişi yazılamadı: {}"), not returned. Appends from all
// processes are serialised by a lock file, and a file that cannot be read is
// kept aside before the new log takes its name.
void gunluge_yaz(const config::DataDir& home, const config::Config& config, Kayit kayit);

// Re-applies `session_log_days` to an existing file; failures are ignored.
void gunluk_saklamayi_uygula(const config::DataDir& home, const config::Config& config);

// Deletes the file; failures are ignored.
void gunlugu_sil(const config::DataDir& home);

}  // namespace norvale::gunluk
