#include "core/kuyruk/indir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files/body.hpp"
#include "core/files/errors.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/records.hpp"
#include "proto/metin.hpp"
#include "proto/wire_texts.hpp"
#include "rt/runtime.hpp"

namespace norvale::kuyruk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view baslatilamadi = "İndirme başlatılamadı";

// Where an item's file lies: the folder the user chose and the parts of the
// item's name below it.
struct Konum {
    fs::path klasor;
    std::vector<std::string> parcalar;
};

// The chosen folder is what is left of the local path once the parts of
// the name are taken off its end; a path that is not that folder joined
// with those parts is refused.
Result<Konum> konum_of(const KuyrukOgesi& oge) {
    const fs::path yerel(oge.yerel_yol);
    auto parcalar = proto::guvenli_yol_parcalari(oge.ad);
    if (!parcalar) return std::unexpected(files::err_invalid_path(oge.ad));
    fs::path klasor = yerel;
    for (std::size_t i = 0; i < parcalar->size(); ++i) klasor = klasor.parent_path();
    auto yeniden = yerel_hedef(klasor, oge.ad);
    if (!yeniden || *yeniden != yerel) return std::unexpected(files::err_invalid_path(oge.ad));
    return Konum{std::move(klasor), std::move(*parcalar)};
}

struct Oncesi {
    bool hedef_var = false;   // the target's own entry, a link included
    std::uint64_t parca = 0;  // the partial file's length
};

Oncesi oncesi(const fs::path& hedef) {
    struct stat bilgi {};
    return {::lstat(hedef.c_str(), &bilgi) == 0, files::partial_length(hedef)};
}

// Makes the folders that hold the target below the chosen folder (none
// through a link) and, for a renamed copy, claims its free numbered name.
Result<fs::path> yer_ac(const Konum& konum, fs::path hedef, bool yeni_ad) {
    std::error_code hata;
    fs::create_directories(konum.klasor, hata);
    if (hata) return std::unexpected(files::os_error(hata.value()));
    const std::span ara(konum.parcalar.data(), konum.parcalar.size() - 1);
    if (auto made = files::make_dirs_below(konum.klasor, ara); !made) return std::unexpected(made.error());
    if (!yeni_ad) return hedef;
    return files::claim_free_path(hedef, files::Claim::partial_file);
}

// Where a download goes and the byte it starts from.
struct DownloadStart {
    fs::path hedef;
    std::uint64_t offset = 0;
};

// Resumes the partial file, or asks the user about an existing target, and
// makes the place for the file. Unexpected: how the item ended before the
// host was asked.
rt::awaitable<std::expected<DownloadStart, Sonuc>> prepare_target(Parcalar parcalar, std::uint64_t id, fs::path hedef,
                                                                  Konum konum) {
    auto looking = rt::run_blocking([hedef] { return oncesi(hedef); });
    Result<Oncesi> once = co_await std::move(looking);
    if (!once) co_return std::unexpected(Sonuc::hata(once.error().full_text()));
    std::uint64_t offset = once->parca;
    bool yeni_ad = false;
    if (once->hedef_var) {
        auto asking = cakismayi_sor(parcalar, id);
        const Cakisma cevap = co_await std::move(asking);
        if (cevap == Cakisma::Atla) co_return std::unexpected(Sonuc{Sonuc::Kind::atlandi, {}});
        offset = 0;
        yeni_ad = cevap == Cakisma::YenidenAdlandir;
    }
    auto making =
        rt::run_blocking([konum = std::move(konum), hedef, yeni_ad] { return yer_ac(konum, hedef, yeni_ad); });
    Result<fs::path> yer = co_await std::move(making);
    if (!yer) co_return std::unexpected(Sonuc::hata(yer.error().full_text()));
    co_return DownloadStart{std::move(*yer), offset};
}

// Asks the host for `uzak_yol` from `offset` and waits for its stream.
// Unexpected: the item's failure, the host's refusal text or a time-out.
rt::awaitable<std::expected<IndirmeAkisi, Sonuc>> request_download(Parcalar parcalar, std::string uzak_yol,
                                                                   std::uint64_t offset, fs::path parca) {
    const std::uint64_t id = files::random_request_id();
    auto asking =
        hosta_sor(parcalar, &Bekleyenler::indirmeler, id, proto::viewer_msg::Download{id, std::move(uzak_yol), offset});
    Cevap<IndirmeAkisi> cevap = co_await std::move(asking);
    if (cevap.index() == 2) co_return std::unexpected(Sonuc::hata("Uzak bilgisayar yanıt vermedi"));
    if (cevap.index() == 1) {
        auto& ret = std::get<1>(cevap);
        if (!ret) co_return std::unexpected(Sonuc::hata(std::string(baslatilamadi)));
        if (offset > 0 && proto::request_refusal(ret->text) == proto::RequestRefusal::PartialMismatch) {
            // The partial file belongs to another version of the file: the
            // next attempt starts from 0 instead of failing the same way.
            auto removing = rt::run_blocking([parca] { return ::unlink(parca.c_str()); });
            (void)co_await std::move(removing);
        }
        co_return std::unexpected(Sonuc::hata(std::move(ret->text)));
    }
    auto& gelen = std::get<0>(cevap);
    if (!gelen) co_return std::unexpected(Sonuc::hata(std::string(baslatilamadi)));
    co_return std::move(*gelen);
}

// The host's header gives the item its size and the byte it resumes at.
void record_announced_size(KuyrukParcalari& parcalar, std::uint64_t id, const files::DownloadHeader& baslik) {
    std::lock_guard lock(parcalar.kilit);
    const auto found = std::ranges::find(parcalar.durum.ogeler, id, &KuyrukOgesi::id);
    if (found != parcalar.durum.ogeler.end()) {
        found->boyut = baslik.size;
        found->aktarilan = baslik.offset;
    }
}

// Receives the body into the partial file and puts that in the target's
// place; a transfer stopped by the queue ends stopped, not failed.
rt::awaitable<Sonuc> receive_into_target(Parcalar parcalar, std::uint64_t id, IndirmeAkisi gelen, fs::path parca,
                                         fs::path hedef) {
    const files::DownloadHeader& baslik = gelen.baslik;
    auto receiving = files::receive_file_body(gelen.akis, parca, baslik.offset, baslik.size, parcalar->durdur,
                                              ilerleme(parcalar, id, baslik.offset));
    if (Result<void> alindi = co_await std::move(receiving); !alindi) {
        // The host reports the stream stopped here as its request failed.
        // The item already tells how it ended: that answer is taken and
        // dropped, not left to the window as a failed remote operation.
        (void)parcalar->bekleyenler->yanitlar.koy(baslik.id);
        auto stopping = gelen.akis.stop(files::stop_code_other);
        (void)co_await std::move(stopping);
        if (parcalar->durdur->load()) co_return Sonuc{Sonuc::Kind::durdu, {}};
        co_return Sonuc::hata(alindi.error().full_text());
    }
    auto replacing = rt::run_blocking([parca, hedef] { return files::replace_with_partial(parca, hedef); });
    if (Result<void> yerinde = co_await std::move(replacing); !yerinde)
        co_return Sonuc::hata(yerinde.error().full_text());
    co_return Sonuc{};
}

}  // namespace

Result<fs::path> yerel_hedef(const fs::path& hedef, std::string_view ad) {
    const auto parcalar = proto::guvenli_yol_parcalari(ad);
    if (!parcalar) return std::unexpected(files::err_invalid_path(ad));
    fs::path yol = hedef;
    for (const std::string& parca : *parcalar) yol /= parca;
    return yol;
}

bool tek_parca(std::string_view ad) {
    const auto parcalar = proto::guvenli_yol_parcalari(ad);
    return parcalar && parcalar->size() == 1 && parcalar->front() == ad;
}

rt::awaitable<Sonuc> ogeyi_indir(Parcalar parcalar, KuyrukOgesi oge) {
    Result<Konum> konum = konum_of(oge);
    if (!konum) co_return Sonuc::hata(konum.error().full_text());
    auto preparing = prepare_target(parcalar, oge.id, fs::path(oge.yerel_yol), std::move(*konum));
    std::expected<DownloadStart, Sonuc> start = co_await std::move(preparing);
    if (!start) co_return std::move(start.error());
    const fs::path parca = files::partial_path_of(start->hedef);
    auto asking = request_download(parcalar, oge.uzak_yol, start->offset, parca);
    std::expected<IndirmeAkisi, Sonuc> gelen = co_await std::move(asking);
    if (!gelen) co_return std::move(gelen.error());
    record_announced_size(*parcalar, oge.id, gelen->baslik);
    auto receiving = receive_into_target(parcalar, oge.id, std::move(*gelen), parca, std::move(start->hedef));
    co_return co_await std::move(receiving);
}

}  // namespace norvale::kuyruk
