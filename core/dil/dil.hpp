// The fifteen languages of the program, the current language and the lookups
// that turn a Turkish source text into the text shown to the user.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/dil/cevrilecek.hpp"

namespace norvale::dil {

// One language of the program.
struct Dil {
    std::string_view kod;                         // ISO 639-1 code, ASCII
    std::string_view yerel_ad;                    // the language's own name, as the picker shows it
    std::optional<std::string_view> ceviri_json;  // its dictionary; absent for Turkish
    bool sagdan_sola;                             // written right to left
};

inline constexpr std::size_t DIL_SAYISI = 15;

// The languages in their fixed order; an index into this table names a
// language everywhere else (0 is Turkish, the source language).
extern const std::array<Dil, DIL_SAYISI> DILLER;

// The index of the current language, 0 (Turkish) until `dil_sec` runs. Only
// `dil_sec` changes it; any thread may read it.
extern const std::atomic<std::uint8_t>& ETKIN_DIL;

namespace detail {
struct MetinHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

// One language's dictionary: Turkish source text → translation.
using Sozluk = std::unordered_map<std::string, std::string, detail::MetinHash, std::equal_to<>>;

// The dictionary of a JSON text that is one object of string values (a
// repeated key keeps its last value); anything else gives an empty dictionary.
// For a right-to-left language every value is put into display order.
Sozluk sozluk_kur(std::string_view json, bool sagdan_sola);

// The current language's dictionary, built on first use and never freed;
// null for Turkish.
const Sozluk* etkin_sozluk();

// The current language's translation of `metin`, or `metin` itself when the
// language is Turkish or has no translation for it. The result points into
// `metin` or into a dictionary that lives as long as the process.
std::string_view cevir(std::string_view metin);

// The translation of a whole message formatted in Turkish: the message as a
// key, else the template "<prefix>: {}" filled with the text after the first
// ": ", else the message unchanged.
std::string cevir_ileti(std::string_view ileti);

// Fills an already translated template with the arguments; in a right-to-left
// language whose template holds right-to-left letters the arguments are put
// into display order first.
std::string bicimle(std::string_view kalip, std::span<const std::string_view> argumanlar);
std::string bicimle(std::string_view kalip, std::initializer_list<std::string_view> argumanlar);

// The placeholder fill alone: "{0}", "{1}"… by index when the template holds
// "{0}", otherwise each "{}" in turn (surplus "{}" are removed).
std::string yer_tutuculari_doldur(std::string_view kalip, std::span<const std::string_view> argumanlar);
std::string yer_tutuculari_doldur(std::string_view kalip, std::initializer_list<std::string_view> argumanlar);

// True when `metin` holds a letter of a right-to-left script (Hebrew,
// Arabic and their presentation forms).
bool sagdan_sola_harfi_var(std::string_view metin);

// Display order of one text for a right-to-left language: each run of ASCII
// letters and digits (with the joiners between them) is reversed. A text
// without right-to-left letters comes back unchanged.
std::string gorsel_sira(std::string_view metin);

// Makes the language that `dil_sirasi` picks for `kod` the current one; a
// blank code means the operating system's locale.
void dil_sec(std::string_view kod);

// The index in DILLER of a language code or locale name ("tr-TR", "ara",
// "EN_us.UTF-8"): 0 for a blank text, 1 (English) for an unknown one.
std::uint8_t dil_sirasi(std::string_view kod);

// `kod` of the current language.
std::string_view dil_kodu();
// `yerel_ad` of the language `dil_sirasi` picks for `kod`.
std::string_view dil_adi(std::string_view kod);
// True when the current language is written right to left.
bool sagdan_sola_mi();
// The operating system's user locale name; empty when it cannot be read.
std::string sistem_yereli();

// The label of one choice of the language picker: the language's own name,
// or for the empty code "Sistem dili ({})" naming the system's language.
std::string dil_secim_etiketi(std::string_view kod);

// The script family the fonts are chosen by: "arap", "kiril" or "latin".
std::string_view yazi_ailesi();

}  // namespace norvale::dil
