// The signed-in institution session as this computer keeps it: the record,
// its file kurum-oturum.json in the data directory (load, save, delete), and
// the two questions every caller asks of it (is it usable now, which role
// does it give).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/data_dir.hpp"
#include "proto/belge.hpp"

namespace norvale::kurum {

// The session, in file order. A missing key reads as its default; unknown
// keys are ignored.
struct Oturum {
    std::string jeton{};                 // the server's session token; none: not usable
    std::string kullanici{};             // user name
    std::string ad{};                    // display name
    std::string rol = "kullanici";       // "yonetici", "destek" or another word, as stored
    std::vector<std::string> ekipler{};  // the user's teams
    std::uint64_t bitis = 0;             // end of the session, Unix seconds

    static auto json_fields() {
        return std::tuple{json::field("jeton", &Oturum::jeton),     json::field("kullanici", &Oturum::kullanici),
                          json::field("ad", &Oturum::ad),           json::field("rol", &Oturum::rol),
                          json::field("ekipler", &Oturum::ekipler), json::field("bitis", &Oturum::bitis)};
    }
    static constexpr json::Rules json_rules{.name = "Oturum"};
    friend bool operator==(const Oturum&, const Oturum&) = default;
};

// The file of the data directory `home`: home / "kurum-oturum.json".
std::filesystem::path oturum_yolu(const config::DataDir& home);

// Whether the session is usable at `now_unix` (Unix seconds): a token, and
// `now_unix` before `bitis`.
bool oturum_gecerli(const Oturum& oturum, std::uint64_t now_unix);
// The same at the system clock's current second (0 before 1970).
bool oturum_gecerli(const Oturum& oturum);

// The role the stored word gives, compared byte for byte: "yonetici" and
// "destek" their roles, any other word the plain user's.
proto::KurumRolu oturum_rolu(const Oturum& oturum);
// The word a session stores for `rol`: "yonetici", "destek" or "kullanici".
std::string_view role_word(proto::KurumRolu rol);

// The session of `home`'s file when it is usable now (`oturum_gecerli`);
// nothing, silently, when the file is missing or unreadable, is not one JSON
// object with only white space around it, gives a key twice or a value of
// the wrong type, or holds an unusable session. Such a file is left in place.
std::optional<Oturum> oturumu_yukle(const config::DataDir& home);

// Writes `oturum` pretty-printed to kurum-oturum.tmp beside the file and
// renames it into place, after creating the folder (a failure there shows as
// the write's). Errors: the operating system's text of the failed write or
// rename (with its `os_code`); after a failed rename the temporary file
// stays. Saves of one process take turns; the last to finish wins.
Result<void> oturumu_kaydet(const config::DataDir& home, const Oturum& oturum);

// Deletes `home`'s file; a missing or undeletable file is no error.
void oturumu_sil(const config::DataDir& home);

}  // namespace norvale::kurum
