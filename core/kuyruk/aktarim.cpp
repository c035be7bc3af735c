#include "core/kuyruk/aktarim.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/files/body.hpp"
#include "core/files/records.hpp"
#include "core/kuyruk/indir.hpp"
#include "core/kuyruk/listeler.hpp"
#include "proto/frame.hpp"
#include "rt/time.hpp"

namespace norvale::kuyruk {
namespace {

constexpr std::string_view log_target = "norvale_core::kuyruk";

bool parca_dosyasi(std::string_view ad) { return ad.ends_with(files::partial_suffix); }

// A remote folder item becomes one item per entry, right after it. Partial
// files are never offered, and an entry whose name is not one clean path
// part gets no item: it could not be stored inside the chosen folder.
rt::awaitable<Sonuc> klasoru_ac(Parcalar parcalar, KuyrukOgesi klasor) {
    auto listing = uzak_klasoru_listele(parcalar, klasor.uzak_yol);
    Result<proto::host_msg::DirListing> liste = co_await std::move(listing);
    if (!liste) co_return Sonuc::hata(liste.error().full_text());
    std::vector<KuyrukOgesi> yeni;
    for (const proto::DirEntry& giris : liste->entries) {
        if (parca_dosyasi(giris.name)) continue;
        if (!tek_parca(giris.name)) {
            log::warn(log_target, "geçersiz uzak ad atlandı", {{"ad", log::escape_controls(giris.name)}});
            continue;
        }
        KuyrukOgesi oge;
        oge.ad = klasor.ad + "/" + giris.name;
        oge.uzak_yol = klasor.uzak_yol + "/" + giris.name;
        oge.yerel_yol = (std::filesystem::path(klasor.yerel_yol) / giris.name).string();
        oge.id = parcalar->sonraki_id.fetch_add(1);
        oge.boyut = giris.size;
        oge.klasor = giris.folder;
        yeni.push_back(std::move(oge));
    }
    {
        std::lock_guard lock(parcalar->kilit);
        auto& ogeler = parcalar->durum.ogeler;
        auto yer = std::ranges::find(ogeler, klasor.id, &KuyrukOgesi::id);
        if (yer != ogeler.end()) ++yer;
        ogeler.insert(yer, std::make_move_iterator(yeni.begin()), std::make_move_iterator(yeni.end()));
    }
    parcalar->degisim.notify_one();
    co_return Sonuc{};
}

// How the upload writes, from the listing of the host folder.
struct Yazim {
    files::WriteMode kip = files::WriteMode::write;
    std::uint64_t offset = 0;
    bool atla = false;
};

rt::awaitable<Result<Yazim>> yazimi_sec(Parcalar parcalar, const KuyrukOgesi& oge, std::string klasor, std::string ad) {
    auto listing = uzak_klasoru_listele(parcalar, std::move(klasor));
    Result<proto::host_msg::DirListing> liste = co_await std::move(listing);
    if (!liste) {
        // Only a folder that does not exist yet is written plainly (the host
        // makes it); after a time-out or a refusal an existing file could be
        // replaced unasked.
        if (liste.error().is(proto::RequestRefusal::NotFound)) co_return Yazim{};
        co_return std::unexpected(liste.error());
    }
    const std::string parca_adi = ad + std::string(files::partial_suffix);
    const auto& girisler = liste->entries;
    const bool var = std::ranges::any_of(girisler, [&](const proto::DirEntry& g) { return g.name == ad && !g.folder; });
    const auto parca = std::ranges::find(girisler, parca_adi, &proto::DirEntry::name);
    const std::uint64_t parca_boyu = parca == girisler.end() ? 0 : parca->size;
    if (parca_boyu > 0 && parca_boyu < oge.boyut) co_return Yazim{files::WriteMode::resume, parca_boyu};
    if (!var) co_return Yazim{};
    auto asking = cakismayi_sor(parcalar, oge.id);
    switch (co_await std::move(asking)) {
        case Cakisma::Atla: co_return Yazim{files::WriteMode::write, 0, true};
        case Cakisma::YenidenAdlandir: co_return Yazim{files::WriteMode::keep_both, 0};
        case Cakisma::UzerineYaz: break;
    }
    co_return Yazim{};
}

// Opens the upload stream, writes its header and sends the body.
rt::awaitable<Result<void>> gonder(Parcalar parcalar, quic::Connection baglanti, std::uint64_t oge_id,
                                   files::UploadHeader baslik, std::filesystem::path kaynak) {
    auto opening = files::open_file_stream(std::move(baglanti), proto::StreamKind::FolderUpload);
    Result<quic::SendStream> akis = co_await std::move(opening);
    if (!akis) co_return std::unexpected(akis.error());
    auto framing = proto::write_frame(*akis, files::frame_upload_header(baslik));
    if (Result<void> yazildi = co_await std::move(framing); !yazildi) co_return yazildi;
    auto sending = files::send_file_body(*akis, std::move(kaynak), baslik.offset, baslik.size, parcalar->durdur,
                                         ilerleme(parcalar, oge_id, baslik.offset));
    co_return co_await std::move(sending);
}

// One upload: the host folder is listed to find a partial file to resume or
// an existing target to ask about, then the file is sent and the host's
// answer awaited.
rt::awaitable<Sonuc> ogeyi_yukle(Parcalar parcalar, quic::Connection baglanti, KuyrukOgesi oge) {
    std::vector<std::string> adlar;
    for (std::size_t basla = 0; basla <= oge.goreli.size();) {
        const std::size_t bitis = std::min(oge.goreli.find('/', basla), oge.goreli.size());
        if (bitis > basla) adlar.push_back(oge.goreli.substr(basla, bitis - basla));
        basla = bitis + 1;
    }
    if (adlar.empty()) co_return Sonuc::hata("Geçersiz dosya adı");
    std::string klasor = oge.uzak_yol;
    for (std::size_t i = 0; i + 1 < adlar.size(); ++i) klasor += "/" + adlar[i];

    auto choosing = yazimi_sec(parcalar, oge, std::move(klasor), adlar.back());
    Result<Yazim> yazim = co_await std::move(choosing);
    if (!yazim) co_return Sonuc::hata(yazim.error().full_text());
    if (yazim->atla) co_return Sonuc{Sonuc::Kind::atlandi, {}};

    const files::UploadHeader baslik{.id = files::random_request_id(),
                                     .folder = oge.uzak_yol,
                                     .name = oge.goreli,
                                     .size = oge.boyut,
                                     .offset = yazim->offset,
                                     .mode = yazim->kip};
    Bekleyenler& bekleyenler = *parcalar->bekleyenler;
    auto yanit = bekleyenler.yanitlar.koy(baslik.id);
    auto sending = gonder(parcalar, std::move(baglanti), oge.id, baslik, oge.yerel_yol);
    if (Result<void> gitti = co_await std::move(sending); !gitti) {
        bekleyenler.yanitlar.al(baslik.id);
        if (parcalar->durdur->load()) co_return Sonuc{Sonuc::Kind::durdu, {}};
        co_return Sonuc::hata(gitti.error().full_text());
    }
    auto answering = yanit.recv();
    auto timer = rt::sleep(parcalar->sureler.yukleme_onayi);
    auto cevap = co_await rt::first_of(std::move(answering), std::move(timer));
    bekleyenler.yanitlar.al(baslik.id);
    const auto* ret = std::get_if<0>(&cevap);
    if (ret == nullptr || !*ret) co_return Sonuc::hata("Uzak bilgisayar yüklemeyi onaylamadı");
    if ((*ret)->ok) co_return Sonuc{};
    if (proto::request_refusal((*ret)->text) == proto::RequestRefusal::Skipped)
        co_return Sonuc{Sonuc::Kind::atlandi, {}};
    co_return Sonuc::hata(std::move((*ret)->text));
}

rt::awaitable<Sonuc> calistir(Parcalar parcalar, quic::Connection baglanti, KuyrukOgesi oge) {
    if (oge.klasor) return klasoru_ac(std::move(parcalar), std::move(oge));
    if (oge.giden) return ogeyi_yukle(std::move(parcalar), std::move(baglanti), std::move(oge));
    return ogeyi_indir(std::move(parcalar), std::move(oge));
}

}  // namespace

rt::awaitable<void> aktarim_gorevi(Parcalar parcalar, quic::Connection baglanti) {
    for (;;) {
        if (parcalar->baglanti_kapandi.load()) co_return;
        std::optional<KuyrukOgesi> oge;
        {
            std::lock_guard lock(parcalar->kilit);
            oge = siradakini_sec(parcalar->durum);
            if (oge) parcalar->durdur->store(false);
        }
        if (!oge) {
            auto waking = parcalar->degisim.notified();
            co_await std::move(waking);
            continue;
        }
        yayinla(*parcalar);
        auto running = calistir(parcalar, baglanti, *oge);
        const Sonuc sonuc = co_await std::move(running);
        std::optional<DosyaKaydi> kayit;
        {
            std::lock_guard lock(parcalar->kilit);
            sonucu_yaz(parcalar->durum, oge->id, sonuc);
            if (sonuc.kind == Sonuc::Kind::bitti && !oge->klasor) {
                // The size a download learnt is in the list, unless the item was removed meanwhile.
                const auto found = std::ranges::find(parcalar->durum.ogeler, oge->id, &KuyrukOgesi::id);
                const KuyrukOgesi& biten = found != parcalar->durum.ogeler.end() ? *found : *oge;
                kayit = DosyaKaydi{biten.ad, biten.boyut, biten.giden};
            }
        }
        yayinla(*parcalar);
        if (kayit) parcalar->olaylar.send(olay::Kaydet{std::move(*kayit)});
    }
}

}  // namespace norvale::kuyruk
