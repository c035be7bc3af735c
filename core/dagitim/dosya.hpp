// The deployment file on disk: where it is looked for and which of those
// places are trusted, reading a given file for the silent deployment, and
// the start-up application that applies each content of the file once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/dagitim/dagitim.hpp"

namespace norvale::dagitim {

inline constexpr std::string_view dagitim_dosyasi_adi = "norvale-kurulum.json";
// Names the deployment file to use, ahead of the fixed places.
inline constexpr std::string_view dagitim_yolu_degiskeni = "NORVALE_KURULUM";

// Who owns a file or folder and its permission bits, as stat(2) gives them.
struct Ownership {
    uid_t owner = 0;
    mode_t mode = 0;
};

// A file in a fixed place is trusted only when nobody but root and the
// running user could have written it or its folder: owned by one of them
// and writable neither by group nor by others. The file sets the password,
// the permission sets and a service install, so one that another local
// user could plant must be refused.
bool only_trusted_can_write(const Ownership& ownership, uid_t running_user);

// The places the deployment file is looked for, in order.
struct AramaYerleri {
    std::optional<std::filesystem::path> secilen;  // NORVALE_KURULUM: the user's own choice, taken as given
    std::vector<std::filesystem::path> klasorler;  // each holding norvale-kurulum.json, trusted only when safe
};

// NORVALE_KURULUM when set, then the running executable's folder, then
// platform::program_data_dir().
AramaYerleri dagitim_arama_yerleri();

// The first candidate that exists (links followed) and is no folder; a
// candidate in a fixed folder that fails only_trusted_can_write (the file,
// its folder, or the folder a link leads it into) is passed over with one
// warn record "kurulum dosyası güvenilir değil, yok sayıldı ...". Nothing
// when no place holds one.
std::optional<std::filesystem::path> dagitim_dosyasini_bul(const AramaYerleri& yerler);
std::optional<std::filesystem::path> dagitim_dosyasini_bul();

// A deployment file as read: its record and the digest of the very bytes
// the record was read from.
struct OkunanDagitim {
    Dagitim dagitim;
    std::string ozet;
};

// Reads the file at `path` once: "{} okunamadı" (the path) with the system's
// error as its cause, or "{} geçerli bir kurulum dosyası değil" with the
// JSON reader's error as its cause.
Result<OkunanDagitim> dagitim_dosyasini_oku(const std::filesystem::path& path);

// What the start-up application applied.
struct UygulananDagitim {
    std::filesystem::path yol;
    std::vector<std::string> satirlar;  // the report lines of dagitimi_uygula
    bool hizmet_kur = false;            // only an explicit true asks for the service
};

// At start-up: finds the file and applies it when its digest differs from
// `settings.deployment_hash`, then stores the digest and saves the settings in `home`
// (a failed save is ignored: the next start applies the file again). Logs
// "kurum kurulum dosyası uygulandı: {} ({} ayar)" at info. Nothing, silently,
// when there is no file, it cannot be read or it is unchanged; nothing after
// the warn record "kurulum dosyası okunamadı ({}): {}" when it is invalid,
// with no digest stored, so that every start tries again.
std::optional<UygulananDagitim> dagitim_dosyasini_uygula(const config::DataDir& home, config::Config& settings);

}  // namespace norvale::dagitim
