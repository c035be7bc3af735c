// The institution's deployment file: its record `Dagitim`, read strictly, the
// digest that lets each content be applied once, and the rule that applies
// it to the settings with one report line per setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/config.hpp"

namespace norvale::dagitim {

// One deployment file. Every key is optional and `null` counts as absent; a
// key of no field, a key given twice, a value of the wrong type and a number
// out of its field's range make the whole file invalid.
struct Dagitim {
    std::optional<std::string> aciklama;  // "_aciklama": a note for the file's writers, never applied
    std::optional<std::string> sunucu;
    std::optional<std::string> sunucu_anahtari;
    std::optional<std::string> sunucu_parmak_izi;
    std::optional<std::string> parola;
    std::optional<std::string> parola_ozeti;
    std::optional<std::string> cihaz_adi;
    std::optional<std::string> dil;
    std::optional<bool> gelen_baglanti;
    std::optional<bool> onay_ile_baglanti;
    std::optional<bool> yalniz_bilinen_cihazlar;
    std::optional<bool> kurum_destegi;
    std::optional<bool> pano_esitleme;
    std::optional<config::SessionPerms> izinler_onay;
    std::optional<bool> izinler_gozetimsiz;
    std::optional<config::SessionPerms> izinler_gozetimsiz_kume;
    std::optional<std::vector<std::string>> dosya_koklari;
    std::optional<bool> oturum_gunlugu;
    std::optional<std::uint32_t> oturum_gunlugu_gun;
    std::optional<bool> dogrudan_dinle;
    std::optional<std::uint16_t> dogrudan_port;
    std::optional<bool> hizmet_kur;  // for the shell: true installs the unattended-access service

    static auto json_fields() {
        return std::tuple{json::field("_aciklama", &Dagitim::aciklama),
                          json::field("sunucu", &Dagitim::sunucu),
                          json::field("sunucu_anahtari", &Dagitim::sunucu_anahtari),
                          json::field("sunucu_parmak_izi", &Dagitim::sunucu_parmak_izi),
                          json::field("parola", &Dagitim::parola),
                          json::field("parola_ozeti", &Dagitim::parola_ozeti),
                          json::field("cihaz_adi", &Dagitim::cihaz_adi),
                          json::field("dil", &Dagitim::dil),
                          json::field("gelen_baglanti", &Dagitim::gelen_baglanti),
                          json::field("onay_ile_baglanti", &Dagitim::onay_ile_baglanti),
                          json::field("yalniz_bilinen_cihazlar", &Dagitim::yalniz_bilinen_cihazlar),
                          json::field("kurum_destegi", &Dagitim::kurum_destegi),
                          json::field("pano_esitleme", &Dagitim::pano_esitleme),
                          json::field("izinler_onay", &Dagitim::izinler_onay),
                          json::field("izinler_gozetimsiz", &Dagitim::izinler_gozetimsiz),
                          json::field("izinler_gozetimsiz_kume", &Dagitim::izinler_gozetimsiz_kume),
                          json::field("dosya_koklari", &Dagitim::dosya_koklari),
                          json::field("oturum_gunlugu", &Dagitim::oturum_gunlugu),
                          json::field("oturum_gunlugu_gun", &Dagitim::oturum_gunlugu_gun),
                          json::field("dogrudan_dinle", &Dagitim::dogrudan_dinle),
                          json::field("dogrudan_port", &Dagitim::dogrudan_port),
                          json::field("hizmet_kur", &Dagitim::hizmet_kur)};
    }
    static constexpr json::Rules json_rules{.name = "Dagitim", .unknown_allowed = false};
};

// The file's content as `Dagitim`, or the JSON reader's error ("unknown field
// `{}`, expected {}", "duplicate field `{}`", ... with the line and column).
Result<Dagitim> dagitim_from_json(std::string_view bytes);

// The digest the settings keep in `deployment_hash`: the first 16 of the 64
// lower-case hexadecimal digits of the bytes' SHA-256.
std::string dagitim_ozeti(std::string_view bytes);

// Applies every key the file gives to `settings`, in a fixed order, and
// returns one report line per key applied or refused (a foreign server, a
// short password, a malformed digest). A `dil` switches the current language
// at once. Never fails and saves nothing; no line shows the server key, the
// fingerprint, the password or its digest.
std::vector<std::string> dagitimi_uygula(const Dagitim& dagitim, config::Config& settings);

}  // namespace norvale::dagitim
