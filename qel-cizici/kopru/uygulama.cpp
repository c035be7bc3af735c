#include "qel-cizici/kopru/uygulama.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "qel-cizici/gunluk.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view log_target = "qel_cizici::kopru";
constexpr const char* deneme_hata_degiskeni = "QEL_CIZICI_DENEME_HATA";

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

void gelistirici_girdisi(GelistiriciAyarlari& ayarlar, RawInput& input) {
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
    if (gelistirici_) gelistirici_girdisi(*gelistirici_, input);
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

}  // namespace qel_cizici
