#include "qel-cizici/kopru/uygulama.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "qel-cizici/gunluk.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view log_target = "qel_cizici::kopru";
constexpr const char* deneme_hata_degiskeni = "QEL_CIZICI_DENEME_HATA";

constexpr std::string_view simge_yazitipi = "qel-simge";
// Every system's symbol font, tried in this order everywhere: a path of
// another system simply does not exist here.
constexpr std::array<std::string_view, 4> simge_adaylari{
    "/System/Library/Fonts/Apple Symbols.ttf",
    R"(C:\Windows\Fonts\seguisym.ttf)",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

}  // namespace

std::optional<UygulamaKurucusu> KurucuYuvasi::al() { return std::exchange(kurucu_, std::nullopt); }

KopruUygulamasi::KopruUygulamasi(BaslatmaDenemesi deneme, std::optional<GelistiriciAyarlari> gelistirici,
                                 std::unique_ptr<Uygulama> ic)
    : deneme_(std::move(deneme)), gelistirici_(std::move(gelistirici)), ic_(std::move(ic)) {}

void gelistirici_karesi(GelistiriciAyarlari& ayarlar, UiContext& ui) {
    const auto adim = gelistirici_adimi(ayarlar, std::chrono::steady_clock::now());
    if (adim.boyut) ui.send_viewport_command(InnerSizeCommand{adim.boyut->width, adim.boyut->height});
    if (adim.goruntu) {
        ui.send_viewport_command(ScreenshotCommand{[yol = *adim.goruntu](const ui_yazilim::Image& goruntu) {
            ekran_goruntusu_yaz(yol, goruntu);
            gunlugu_bosalt_ve_cik(0);
        }});
    }
    ui.request_repaint(gelistirici_yeniden_cizim);
}

void gelistirici_girdisi(GelistiriciAyarlari& ayarlar, UiContext& ui, RawInput& input) {
    // The screenshot is compared with an earlier one: a spinner in it must
    // stand where it stood then, whenever the shot is taken.
    if (ayarlar.goruntu_yolu) ui.hold_animations();
    if (auto kaydirma = kaydirma_olayi(ayarlar, std::chrono::steady_clock::now(), input.screen_rect)) {
        input.events.emplace_back(PointerMoved{kaydirma->konum.x, kaydirma->konum.y});
        input.events.emplace_back(WheelEvent{0, kaydirma->satir, {}});
    }
}

void KopruUygulamasi::update(UiContext& ui) {
    ic_->update(ui);
    if (gelistirici_) gelistirici_karesi(*gelistirici_, ui);
    deneme_.kare();
    deneme_dusme_adimi();
}

void KopruUygulamasi::raw_input_hook(UiContext& ui, RawInput& input) {
    ic_->raw_input_hook(ui, input);
    if (gelistirici_) gelistirici_girdisi(*gelistirici_, ui, input);
}

void KopruUygulamasi::save() { ic_->save(); }

void KopruUygulamasi::on_exit() {
    kapanisi_bildir();
    deneme_.bitir();
    ic_->on_exit();
}

norvale::Result<std::unique_ptr<Uygulama>> uygulamayi_baslat(UiContext& ui, KurucuYuvasi& yuva, Cizici cizici,
                                                             BaslatmaDenemesi deneme) {
    norvale::log::info(log_target, fmt::format("Çizici başlatıldı: {}", kayit_adi(cizici)));
    if (std::getenv(deneme_hata_degiskeni) != nullptr) {
        return norvale::fail(fmt::format("deneme: GPU çizicisi hatası ({})", deneme_hata_degiskeni));
    }
    auto kurucu = yuva.al();
    if (!kurucu) return norvale::fail("uygulama zaten başlatıldı");
    auto ic = (*kurucu)(ui);
    ui.set_clear_color(kopru_temizleme_rengi);
    return std::make_unique<KopruUygulamasi>(std::move(deneme), gelistirici_ayarlarini_oku(), std::move(ic));
}

void simge_yazitipi_ekle(FontDefinitions& tanimlar, const FontFileReader& read) {
    const std::string ad(simge_yazitipi);
    if (tanimlar.font_data.contains(ad)) return;
    for (const std::string_view yol : simge_adaylari) {
        auto baytlar = read(std::string(yol));
        if (!baytlar) continue;
        tanimlar.font_data[ad] = FontData{std::move(*baytlar), 0};
        for (auto& [aile, yazitipleri] : tanimlar.families) {
            if (std::find(yazitipleri.begin(), yazitipleri.end(), ad) == yazitipleri.end()) yazitipleri.push_back(ad);
        }
        return;
    }
}

}  // namespace qel_cizici
