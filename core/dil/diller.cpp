// The language table, with each dictionary's JSON text compiled in.
#include "core/dil/dil.hpp"

using namespace std::literals;

namespace norvale::dil {
namespace {
#include "sozluk_ar.inc"
#include "sozluk_az.inc"
#include "sozluk_de.inc"
#include "sozluk_en.inc"
#include "sozluk_es.inc"
#include "sozluk_fa.inc"
#include "sozluk_fr.inc"
#include "sozluk_it.inc"
#include "sozluk_kk.inc"
#include "sozluk_ky.inc"
#include "sozluk_pt.inc"
#include "sozluk_ru.inc"
#include "sozluk_tk.inc"
#include "sozluk_uz.inc"
}  // namespace

// Constant-initialised, so lookups made while other static objects are being
// constructed already see the whole table.
constinit const std::array<Dil, DIL_SAYISI> DILLER{{
    {"tr", "Türkçe", std::nullopt, false},
    {"en", "English", SOZLUK_EN, false},
    {"de", "Deutsch", SOZLUK_DE, false},
    {"fr", "Français", SOZLUK_FR, false},
    {"es", "Español", SOZLUK_ES, false},
    {"it", "Italiano", SOZLUK_IT, false},
    {"pt", "Português", SOZLUK_PT, false},
    {"ru", "Русский", SOZLUK_RU, false},
    {"ar", "العربية", SOZLUK_AR, true},
    {"fa", "فارسی", SOZLUK_FA, true},
    {"az", "Azərbaycanca", SOZLUK_AZ, false},
    {"kk", "Қазақша", SOZLUK_KK, false},
    {"uz", "Oʻzbekcha", SOZLUK_UZ, false},
    {"ky", "Кыргызча", SOZLUK_KY, false},
    {"tk", "Türkmençe", SOZLUK_TK, false},
}};

}  // namespace norvale::dil
