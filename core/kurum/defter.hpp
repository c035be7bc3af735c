// The shared address book as this computer keeps it: the local copy (the
// server's records, the ones saved here since and the keys deleted here
// since), its file ortak-defter.json in the data directory, the edits, and
// the merged, grouped and searched view the main window shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "core/config/data_dir.hpp"
#include "proto/defter.hpp"

// A record is read only whole: all nine keys, as an object or as an array of
// exactly nine values.
template <>
struct norvale::json::RecordTraits<norvale::proto::DefterKaydi> {
    using K = norvale::proto::DefterKaydi;
    static auto fields() {
        return std::tuple{json::field("anahtar", &K::anahtar),     json::field("ad", &K::ad),
                          json::field("hedef", &K::hedef),         json::field("not", &K::not_),
                          json::field("etiketler", &K::etiketler), json::field("grup", &K::grup),
                          json::field("ekip", &K::ekip),           json::field("guncellendi", &K::guncellendi),
                          json::field("yazan", &K::yazan)};
    }
    static constexpr Rules rules{.name = "DefterKaydi", .absent_allowed = false, .positional = Positional::exact};
};

namespace norvale::kurum {

// The local copy, in file order. Every key may be missing from the file (an
// empty list, 0); the file may also give the values as an array in this
// order, cut short at any point.
struct OrtakDefter {
    std::uint64_t surum = 0;                   // the server's version at the last synchronisation
    std::vector<proto::DefterKaydi> kayitlar;  // as the server last sent them; only a synchronisation changes them
    std::vector<proto::DefterKaydi> bekleyen;  // saved here and not yet sent, one per key
    std::vector<std::string> silinen;          // keys deleted here and not yet sent, each once, none in `bekleyen`
    std::vector<std::string> ekipler;          // the user's teams at the last synchronisation
    std::uint64_t son_esitleme = 0;            // Unix seconds of the last successful synchronisation

    static auto json_fields() {
        return std::tuple{
            json::field("surum", &OrtakDefter::surum),       json::field("kayitlar", &OrtakDefter::kayitlar),
            json::field("bekleyen", &OrtakDefter::bekleyen), json::field("silinen", &OrtakDefter::silinen),
            json::field("ekipler", &OrtakDefter::ekipler),   json::field("son_esitleme", &OrtakDefter::son_esitleme)};
    }
    static constexpr json::Rules json_rules{.name = "OrtakDefter", .positional = json::Positional::prefix};
    friend bool operator==(const OrtakDefter&, const OrtakDefter&) = default;
};

// The file of the data directory `home`: home / "ortak-defter.json".
std::filesystem::path defter_yolu(const config::DataDir& home);

// The book a file's text holds: nothing when the text is no usable book (a
// record without one of its nine keys, a key given twice in any object, a
// value of the wrong type, anything but white space after it).
std::optional<OrtakDefter> defteri_oku(std::string_view text);

// The book of `home`'s file; the empty book, silently, when the file is
// missing, unreadable or unusable.
OrtakDefter defteri_yukle(const config::DataDir& home);

// Replaces `home`'s file with `defter`, pretty-printed, through a temporary
// file beside it that is renamed into place. A failure leaves the previous
// file and is only logged at warn ("ortak defter yazılamadı: {}").
void defteri_kaydet(const config::DataDir& home, const OrtakDefter& defter);

// Removes `home`'s file; a failure, a missing file too, is ignored.
void defteri_sil(const config::DataDir& home);

// Saves `kayit` here: `guncellendi` now, `yazan` the given user name; its key
// leaves `silinen`, and it replaces the pending record of its key or joins
// `bekleyen` at the end.
void defter_kaydi_yaz(OrtakDefter& defter, proto::DefterKaydi kayit, std::string_view yazan);

// Deletes the key here: its pending records go, and it joins `silinen` unless
// it is there already.
void defter_kaydi_sil(OrtakDefter& defter, std::string_view anahtar);

// What the book shows: the server's records overlaid by the pending ones,
// without the deleted keys, sorted by group and then name
// (`proto::defter_birlestir`).
std::vector<proto::DefterKaydi> defter_listesi(const OrtakDefter& defter);

// One group of the shown book: its trimmed name and copies of its records in
// list order, each with its `grup` as stored.
struct DefterGrubu {
    std::string ad;  // empty: the records without a group
    std::vector<proto::DefterKaydi> kayitlar;
    friend bool operator==(const DefterGrubu&, const DefterGrubu&) = default;
};

// The records grouped by their `grup` trimmed of Unicode white space. Named
// groups come first, by Turkish lower-cased name compared byte by byte
// (names equal so keep the order they first appeared in), the group without
// a name last.
std::vector<DefterGrubu> gruplara_ayir(std::span<const proto::DefterKaydi> kayitlar);

// How many tags a record keeps of what was typed.
inline constexpr std::size_t en_cok_etiket = 12;

// The tags of a typed text: split at "," and ";", each piece trimmed of
// Unicode white space, empty pieces dropped, the first `en_cok_etiket` kept.
std::vector<std::string> etiketleri_ayir(std::string_view yazilan);

// The tags as one text, joined by ", ": the form the window shows and puts
// back into the tag field.
std::string etiketleri_birlestir(std::span<const std::string> etiketler);

// Whether `kayit` answers the query: a blank query answers every record;
// otherwise the Turkish lower-cased, trimmed query is part of the record's
// search text (`proto::defter_arama_metni`: name, target, note, group,
// tags), or the normalised query is part of the normalised target
// (`config::normalize_target`), so that nine digits find an ID typed in
// groups. The key, team and writer are not searched.
bool aramayla_eslesir(const proto::DefterKaydi& kayit, std::string_view sorgu);

}  // namespace norvale::kurum
