// The words the file-transfer window and a viewer session's transfer queue
// speak: the window's commands to the queue and the queue's snapshots back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace norvale::kuyruk {

// What to do when a file of the same name exists at the target: the
// window's answer, whose values are an upload's `files::WriteMode` under the
// same numbers.
enum class Cakisma : std::uint8_t {
    // NOLINTBEGIN(readability-identifier-naming)
    UzerineYaz = 0,
    Atla = 1,
    YenidenAdlandir = 2,
    // NOLINTEND(readability-identifier-naming)
};

// Where a queued transfer stands; the values go to the window in every
// snapshot (`KuyrukOzeti`).
enum class OgeDurumu : std::uint8_t {
    // NOLINTBEGIN(readability-identifier-naming)
    Bekliyor = 0,
    Soruluyor,
    Suruyor,
    Duraklatildi,
    Bitti,
    Atlandi,
    Hata,
    // NOLINTEND(readability-identifier-naming)
};

// One entry of the host's file browser to download.
struct UzakOge {
    std::string yol;  // the remote path
    bool klasor = false;
    std::string ad;  // the name below the local target folder
    friend bool operator==(const UzakOge&, const UzakOge&) = default;
};

namespace komut {
struct Listele {
    std::string yol;
};
struct KlasorOlustur {
    std::string ust;
    std::string ad;
};
struct AdDegistir {
    std::string yol;
    std::string yeni_ad;
};
struct Sil {
    std::string yol;
};
struct Indir {
    std::vector<UzakOge> ogeler;
    std::string hedef;  // local folder
};
struct Gonder {
    std::vector<std::string> yollar;  // local paths
    std::string hedef;                // remote folder
};
struct Duraklat {
    bool duraklat = false;  // false: resume
};
struct Kaldir {
    std::uint64_t id = 0;
};
struct Yeniden {
    std::uint64_t id = 0;
};
struct Temizle {};
struct Cevapla {
    bool hepsine = false;
    Cakisma karar = Cakisma::Atla;
};
}  // namespace komut

// A command of the file-transfer window to the queue, in variant order.
using KuyrukKomutu =
    std::variant<komut::Listele, komut::KlasorOlustur, komut::AdDegistir, komut::Sil, komut::Indir, komut::Gonder,
                 komut::Duraklat, komut::Kaldir, komut::Yeniden, komut::Temizle, komut::Cevapla>;

// One queued transfer as the window sees it.
struct KuyrukOgesi {
    std::string ad;        // display name
    std::string uzak_yol;  // upload: remote target folder; download: remote source path
    std::string goreli;    // upload: the path below uzak_yol; download: empty
    std::string yerel_yol;
    std::string mesaj;  // error text of a failed item, "Atlandı" for a skipped one
    std::uint64_t id = 0;
    std::uint64_t boyut = 0;
    std::uint64_t aktarilan = 0;
    bool giden = false;   // upload
    bool klasor = false;  // a remote folder, expanded when it runs
    OgeDurumu durum = OgeDurumu::Bekliyor;
};

// A full snapshot of the queue.
struct KuyrukOzeti {
    std::optional<std::uint64_t> eta;  // remaining seconds
    std::vector<KuyrukOgesi> ogeler;
    std::optional<std::pair<std::uint64_t, std::string>> soru;  // the asked item's id and name
    double hiz = 0.0;                                           // bytes per second
    std::uint64_t toplam = 0;
    std::uint64_t aktarilan = 0;
    bool duraklatildi = false;
};

}  // namespace norvale::kuyruk
