#include "core/gunluk/csv.hpp"

#include <fmt/format.h>

namespace norvale::gunluk {
namespace {

constexpr std::string_view csv_header =
    "Rol;Tarih;Süre (sn);Cihaz;Cihaz anahtarı;Hedef;Yol;Özellikler;Dosya sayısı;Dosya boyutu (bayt);Sonuç;"
    "Kurumsal erişim\n";

// Line breaks become blanks; a cell holding ";" or '"' is quoted with its
// quotes doubled.
void append_cell(std::string& out, std::string_view cell) {
    std::string clean(cell);
    for (char& c : clean) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (clean.find_first_of(";\"") == std::string::npos) {
        out += clean;
        return;
    }
    out += '"';
    for (const char c : clean) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string gunlugu_csv_yap(std::span<const Kayit> list) {
    std::string out = "\xEF\xBB\xBF";
    out += csv_header;
    for (const Kayit& k : list) {
        std::uint64_t total = 0;
        for (const auto& d : k.dosyalar) total += d.boyut;
        const std::string cells[] = {k.rol,
                                     tarih_metni(k.baslangic),
                                     std::to_string(k.sure),
                                     k.cihaz,
                                     k.fp,
                                     k.hedef,
                                     k.yol,
                                     join(k.ozellikler, ", "),
                                     std::to_string(k.dosyalar.size()),
                                     std::to_string(total),
                                     k.sonuc,
                                     k.destek};
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            if (i != 0) out += ';';
            append_cell(out, cells[i]);
        }
        out += '\n';
    }
    return out;
}

std::string sure_metni(std::uint64_t seconds) {
    if (seconds < 60) return fmt::format("{} sn", seconds);
    if (seconds < 3600) return fmt::format("{} dk {} sn", seconds / 60, seconds % 60);
    return fmt::format("{} sa {} dk", seconds / 3600, seconds % 3600 / 60);
}

std::string tarih_metni(std::uint64_t unix_seconds) {
    if (unix_seconds == 0) return {};
    // Days to the proleptic Gregorian calendar over 400-year eras of 146097 days.
    const std::int64_t z = static_cast<std::int64_t>(unix_seconds / 86400) + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, unix_seconds % 86400 / 3600,
                       unix_seconds % 3600 / 60);
}

}  // namespace norvale::gunluk
