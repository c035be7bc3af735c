#include "core/kuyruk/kuyruk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/overloaded.hpp"
#include "core/dil/cevrilecek.hpp"
#include "core/files/records.hpp"
#include "core/kuyruk/aktarim.hpp"
#include "core/kuyruk/indir.hpp"
#include "core/kuyruk/listeler.hpp"
#include "proto/metin.hpp"
#include "rt/runtime.hpp"

namespace norvale::kuyruk {
namespace {

namespace vm = proto::viewer_msg;

KuyrukOgesi* oge_bul(KuyrukDurumu& durum, std::uint64_t id) {
    const auto found = std::ranges::find(durum.ogeler, id, &KuyrukOgesi::id);
    return found == durum.ogeler.end() ? nullptr : &*found;
}

bool bitmis(OgeDurumu durum) {
    return durum == OgeDurumu::Bitti || durum == OgeDurumu::Atlandi || durum == OgeDurumu::Hata;
}

// The state changes of komutu_uygula, one per command.
KomutEtkisi uygula(KuyrukDurumu& durum, const komut::Duraklat& duraklat) {
    durum.duraklatildi = duraklat.duraklat;
    const OgeDurumu once = duraklat.duraklat ? OgeDurumu::Suruyor : OgeDurumu::Duraklatildi;
    const OgeDurumu sonra = duraklat.duraklat ? OgeDurumu::Duraklatildi : OgeDurumu::Bekliyor;
    for (KuyrukOgesi& oge : durum.ogeler) {
        if (oge.durum == once) oge.durum = sonra;
    }
    return KomutEtkisi{duraklat.duraklat, !duraklat.duraklat};
}

KomutEtkisi uygula(KuyrukDurumu& durum, const komut::Kaldir& kaldir) {
    const KuyrukOgesi* oge = oge_bul(durum, kaldir.id);
    const bool calisiyor = oge != nullptr && oge->durum == OgeDurumu::Suruyor;
    if (durum.soru == kaldir.id) {
        durum.soru.reset();
        durum.cevap = Cakisma::Atla;
    }
    std::erase_if(durum.ogeler, [&](const KuyrukOgesi& o) { return o.id == kaldir.id; });
    return KomutEtkisi{calisiyor, true};
}

KomutEtkisi uygula(KuyrukDurumu& durum, const komut::Yeniden& yeniden) {
    if (KuyrukOgesi* oge = oge_bul(durum, yeniden.id)) {
        oge->durum = OgeDurumu::Bekliyor;
        oge->mesaj.clear();
    }
    return KomutEtkisi{false, true};
}

KomutEtkisi uygula(KuyrukDurumu& durum, const komut::Temizle&) {
    std::erase_if(durum.ogeler, [](const KuyrukOgesi& oge) { return bitmis(oge.durum); });
    return KomutEtkisi{};
}

KomutEtkisi uygula(KuyrukDurumu& durum, const komut::Cevapla& cevapla) {
    if (durum.soru) {
        if (KuyrukOgesi* oge = oge_bul(durum, *durum.soru); oge && oge->durum == OgeDurumu::Soruluyor) {
            oge->durum = OgeDurumu::Suruyor;
        }
    }
    durum.cevap = cevapla.karar;
    durum.soru.reset();
    if (cevapla.hepsine) durum.hepsine = cevapla.karar;
    return KomutEtkisi{false, true};
}

// The commands that talk to the host or add items leave the state alone.
template <class Komut>
KomutEtkisi uygula(KuyrukDurumu&, const Komut&) {
    return KomutEtkisi{};
}

void sinyal_ver(KuyrukParcalari& parcalar, const KomutEtkisi& etki) {
    if (etki.durdur) parcalar.durdur->store(true);
    if (etki.sinyal) parcalar.degisim.notify_one();
}

// Appends the new items, wakes the transfer task and publishes.
void ekle(KuyrukParcalari& parcalar, std::vector<KuyrukOgesi> yeni) {
    {
        std::lock_guard lock(parcalar.kilit);
        for (KuyrukOgesi& oge : yeni) parcalar.durum.ogeler.push_back(std::move(oge));
    }
    parcalar.degisim.notify_one();
    yayinla(parcalar);
}

// One download per entry. A name that is not a clean relative path fails its
// item at once: nothing may be written outside the chosen folder.
void indir(KuyrukParcalari& parcalar, komut::Indir komut) {
    std::vector<KuyrukOgesi> yeni;
    for (UzakOge& uzak : komut.ogeler) {
        KuyrukOgesi oge;
        oge.ad = uzak.ad;
        oge.uzak_yol = std::move(uzak.yol);
        oge.id = parcalar.sonraki_id.fetch_add(1);
        oge.klasor = uzak.klasor;
        if (const auto yerel = yerel_hedef(komut.hedef, uzak.ad)) {
            oge.yerel_yol = yerel->string();
        } else {
            oge.durum = OgeDurumu::Hata;
            oge.mesaj = yerel.error().full_text();
        }
        yeni.push_back(std::move(oge));
    }
    ekle(parcalar, std::move(yeni));
}

rt::awaitable<void> gonder(Parcalar parcalar, komut::Gonder komut) {
    auto walking = rt::run_blocking([yollar = std::move(komut.yollar)] { return yerel_ogeleri_topla(yollar); });
    Result<std::vector<YerelOge>> bulunan = co_await std::move(walking);
    if (!bulunan || bulunan->empty()) {
        parcalar->olaylar.send(olay::Bildirim{dil::cevrilecek("Gönderilecek dosya bulunamadı")});
        co_return;
    }
    std::vector<KuyrukOgesi> yeni;
    for (YerelOge& yerel : *bulunan) {
        KuyrukOgesi oge;
        oge.ad = yerel.goreli;
        oge.uzak_yol = komut.hedef;
        oge.goreli = std::move(yerel.goreli);
        oge.yerel_yol = yerel.yol.string();
        oge.id = parcalar->sonraki_id.fetch_add(1);
        oge.boyut = yerel.boyut;
        oge.giden = true;
        yeni.push_back(std::move(oge));
    }
    ekle(*parcalar, std::move(yeni));
}

void dosya_islemi(const KuyrukParcalari& parcalar, proto::FileOpKind islem) {
    parcalar.mesajlar.send(vm::FileOp{files::random_request_id(), std::move(islem)});
}

// Keeps the flag the transfer task looks at before each pick, and wakes it.
rt::awaitable<void> baglantiyi_izle(Parcalar parcalar, quic::Connection baglanti) {
    auto closing = baglanti.closed();
    (void)co_await std::move(closing);
    parcalar->baglanti_kapandi.store(true);
    parcalar->degisim.notify_one();
}

}  // namespace

std::optional<std::uint64_t> kalan_sure(std::uint64_t toplam, std::uint64_t aktarilan, double hiz) {
    if (aktarilan >= toplam || !(hiz > 1.0)) return std::nullopt;
    const double saniye = std::round(static_cast<double>(toplam - aktarilan) / hiz);
    // 2^64 itself is the first value beyond the range.
    if (saniye >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return saniye > 0 ? static_cast<std::uint64_t>(saniye) : 0;
}

KuyrukOzeti kuyruk_ozeti(const KuyrukDurumu& durum) {
    KuyrukOzeti ozet;
    ozet.ogeler = durum.ogeler;
    ozet.hiz = durum.hiz;
    ozet.duraklatildi = durum.duraklatildi;
    for (const KuyrukOgesi& oge : durum.ogeler) {
        if (oge.klasor) continue;
        ozet.toplam += oge.boyut;
        ozet.aktarilan += oge.aktarilan;
    }
    ozet.eta = kalan_sure(ozet.toplam, ozet.aktarilan, durum.hiz);
    if (durum.soru) {
        const auto found = std::ranges::find(durum.ogeler, *durum.soru, &KuyrukOgesi::id);
        if (found != durum.ogeler.end()) ozet.soru.emplace(found->id, found->ad);
    }
    return ozet;
}

bool hiz_ornegi(KuyrukDurumu& durum, std::uint64_t id, std::uint64_t aktarilan, double gecen,
                std::uint64_t aralik_basinda) {
    if (KuyrukOgesi* oge = oge_bul(durum, id)) oge->aktarilan = aktarilan;
    if (!(gecen > 0.3)) return false;
    const double ornek = static_cast<double>(aktarilan > aralik_basinda ? aktarilan - aralik_basinda : 0) / gecen;
    durum.hiz = durum.hiz > 0 ? 0.3 * ornek + 0.7 * durum.hiz : ornek;
    return true;
}

KomutEtkisi komutu_uygula(KuyrukDurumu& durum, const KuyrukKomutu& komut) {
    return std::visit([&](const auto& secilen) { return uygula(durum, secilen); }, komut);
}

std::optional<KuyrukOgesi> siradakini_sec(KuyrukDurumu& durum) {
    if (durum.duraklatildi || durum.soru) return std::nullopt;
    const auto found = std::ranges::find(durum.ogeler, OgeDurumu::Bekliyor, &KuyrukOgesi::durum);
    if (found == durum.ogeler.end()) return std::nullopt;
    found->durum = OgeDurumu::Suruyor;
    return *found;
}

void sonucu_yaz(KuyrukDurumu& durum, std::uint64_t id, const Sonuc& sonuc) {
    KuyrukOgesi* oge = oge_bul(durum, id);
    if (oge == nullptr) return;
    switch (sonuc.kind) {
        case Sonuc::Kind::bitti:
            oge->durum = OgeDurumu::Bitti;
            oge->aktarilan = oge->boyut;
            break;
        case Sonuc::Kind::atlandi:
            oge->durum = OgeDurumu::Atlandi;
            oge->mesaj = "Atlandı";
            break;
        case Sonuc::Kind::durdu: oge->durum = durum.duraklatildi ? OgeDurumu::Duraklatildi : OgeDurumu::Bekliyor; break;
        case Sonuc::Kind::hata:
            oge->durum = OgeDurumu::Hata;
            oge->mesaj = sonuc.mesaj;
            break;
    }
}

KuyrukOzeti kuyruk_ozeti(KuyrukParcalari& parcalar) {
    std::lock_guard lock(parcalar.kilit);
    return kuyruk_ozeti(parcalar.durum);
}

void yayinla(KuyrukParcalari& parcalar) { parcalar.olaylar.send(olay::Ozet{kuyruk_ozeti(parcalar)}); }

bool aktarim_hizi_guncelle(KuyrukParcalari& parcalar, std::uint64_t id, std::uint64_t aktarilan,
                           std::chrono::steady_clock::time_point baslangic, std::uint64_t aralik_basinda) {
    const auto gecen = std::max(std::chrono::steady_clock::now() - baslangic, std::chrono::steady_clock::duration{});
    std::lock_guard lock(parcalar.kilit);
    return hiz_ornegi(parcalar.durum, id, aktarilan, std::chrono::duration<double>(gecen).count(), aralik_basinda);
}

std::function<void(std::uint64_t)> ilerleme(Parcalar parcalar, std::uint64_t id, std::uint64_t baslangic) {
    struct Aralik {
        std::chrono::steady_clock::time_point ne_zaman = std::chrono::steady_clock::now();
        std::uint64_t bayt = 0;
    };
    auto aralik = std::make_shared<Aralik>(Aralik{std::chrono::steady_clock::now(), baslangic});
    return [parcalar = std::move(parcalar), id, aralik](std::uint64_t aktarilan) {
        // Each folded sample is also a snapshot, so the window's bar, amounts,
        // rate and remaining time move during a file.
        if (aktarim_hizi_guncelle(*parcalar, id, aktarilan, aralik->ne_zaman, aralik->bayt)) {
            *aralik = Aralik{std::chrono::steady_clock::now(), aktarilan};
            yayinla(*parcalar);
        }
    };
}

rt::awaitable<Cakisma> cakismayi_sor(Parcalar parcalar, std::uint64_t id) {
    {
        std::lock_guard lock(parcalar->kilit);
        KuyrukDurumu& durum = parcalar->durum;
        if (durum.hepsine) co_return *durum.hepsine;
        durum.soru = id;
        durum.cevap.reset();
        if (KuyrukOgesi* oge = oge_bul(durum, id)) oge->durum = OgeDurumu::Soruluyor;
    }
    yayinla(*parcalar);
    for (;;) {
        auto waking = parcalar->degisim.notified();
        co_await std::move(waking);
        std::lock_guard lock(parcalar->kilit);
        if (parcalar->durum.cevap) co_return *parcalar->durum.cevap;
        if (oge_bul(parcalar->durum, id) == nullptr) co_return Cakisma::Atla;
    }
}

rt::awaitable<void> kuyruk_gorevi(Parcalar parcalar, rt::mpsc::Receiver<KuyrukKomutu> komutlar) {
    for (;;) {
        auto receiving = komutlar.recv();
        std::optional<KuyrukKomutu> komut = co_await std::move(receiving);
        if (!komut) co_return;
        if (auto* gonderilecek = std::get_if<komut::Gonder>(&*komut)) {
            // The walk runs while the queue takes no further command.
            auto walking = gonder(parcalar, std::move(*gonderilecek));
            co_await std::move(walking);
            continue;
        }
        std::visit(
            Overloaded{
                [&](komut::Listele& listele) {
                    parcalar->mesajlar.send(vm::ListDir{files::random_request_id(), std::move(listele.yol)});
                },
                [&](komut::KlasorOlustur& olustur) {
                    dosya_islemi(*parcalar, proto::file_op::NewFolder{std::move(olustur.ust), std::move(olustur.ad)});
                },
                [&](komut::AdDegistir& degistir) {
                    dosya_islemi(*parcalar,
                                 proto::file_op::RenameItem{std::move(degistir.yol), std::move(degistir.yeni_ad)});
                },
                [&](komut::Sil& sil) { dosya_islemi(*parcalar, proto::file_op::Trash{std::move(sil.yol)}); },
                [&](komut::Indir& indirilecek) { indir(*parcalar, std::move(indirilecek)); },
                [&](komut::Gonder&) {},
                [&](auto& durum_komutu) {
                    KomutEtkisi etki;
                    {
                        std::lock_guard lock(parcalar->kilit);
                        etki = komutu_uygula(parcalar->durum, durum_komutu);
                    }
                    sinyal_ver(*parcalar, etki);
                    yayinla(*parcalar);
                },
            },
            *komut);
    }
}

Kuyruk kuyrugu_baslat(rt::Executor executor, quic::Connection baglanti, ViewerMsgSender mesajlar, OlaySender olaylar,
                      KuyrukSureleri sureler) {
    auto parcalar = std::make_shared<KuyrukParcalari>(std::move(mesajlar), std::move(olaylar), sureler);
    auto [komut, komutlar] = rt::mpsc::unbounded<KuyrukKomutu>();
    auto gorevler = std::make_unique<rt::TaskGroup>(executor);
    (void)gorevler->spawn(kuyruk_gorevi(parcalar, std::move(komutlar)));
    (void)gorevler->spawn(aktarim_gorevi(parcalar, baglanti));
    (void)gorevler->spawn(baglantiyi_izle(parcalar, baglanti));
    return Kuyruk(std::move(parcalar), std::move(komut), std::move(gorevler));
}

}  // namespace norvale::kuyruk
