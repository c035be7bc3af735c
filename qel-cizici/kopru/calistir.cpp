#include "qel-cizici/kopru/calistir.hpp"

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "qel-cizici/baslat.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/kopru/dongu.hpp"
#include "qel-cizici/kopru/pencere.hpp"
#include "qel-cizici/opengl/painter.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view log_target = "qel_cizici::secim";

void satiri_yaz(const GunlukSatiri& satir) { norvale::log::write(satir.seviye, log_target, satir.metin); }

// SDL's video for one run, ended with it.
class SdlGoruntu {
public:
    SdlGoruntu() : acik_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~SdlGoruntu() {
        if (acik_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlGoruntu(const SdlGoruntu&) = delete;
    SdlGoruntu& operator=(const SdlGoruntu&) = delete;
    bool acik() const { return acik_; }

private:
    bool acik_;
};

norvale::Result<void> opengl_calismasi(const PencereAyarlari& pencere, KurucuYuvasi& yuva, BaslatmaDenemesi deneme) {
    if (auto dongu = olay_dongusunu_ayir(); !dongu) return dongu;
    SDL_SetHint(SDL_HINT_APP_NAME, pencere.baslik.c_str());
    const SdlGoruntu goruntu;
    if (!goruntu.acik()) return norvale::fail(fmt::format("SDL görüntü sistemi açılamadı: {}", SDL_GetError()));
    set_gl_window_attributes();
    auto sdl_pencere = pencere_olustur(pencere, SDL_WINDOW_OPENGL);
    if (!sdl_pencere) return std::unexpected(sdl_pencere.error());
    UiContext ui;
    auto boyaci = GlPainter::create(**sdl_pencere, [](const std::string& sebep) {
        aygit_kaybi(LossKind::lost, 0, fmt::format("OpenGL bağlamı sıfırlandı: {}", sebep));
    });
    if (!boyaci) return std::unexpected(boyaci.error());
    auto uygulama = uygulamayi_baslat(ui, yuva, Cizici::OpenGl, std::move(deneme));
    if (!uygulama) return std::unexpected(uygulama.error());
    pencere_dongusunu_calistir(**sdl_pencere, **boyaci, ui, **uygulama, {.pano_kisayollari = pencere.pano_kisayollari});
    return {};
}

// The GPU renderer on this system is Vulkan, whose painter does not exist yet.
norvale::Result<void> gpu_calismasi() { return norvale::fail("Vulkan boyacısı henüz yok"); }

// One GPU or OpenGL attempt after its probe: what it ended with.
CalismaKarari denemeyi_calistir(const PencereAyarlari& pencere, KurucuYuvasi& yuva, Denemeler& denemeler, Cizici cizici,
                                BaslatmaDenemesi deneme) {
    norvale::log::info(log_target, fmt::format("Çizici deneniyor: {}", gosterim_adi(cizici)));
    etkin_ciziciyi_yaz(cizici);
    auto sonuc = cizici == Cizici::OpenGl ? opengl_calismasi(pencere, yuva, deneme) : gpu_calismasi();
    if (sonuc) kapanisi_bildir();
    deneme.bitir();
    std::optional<std::string> hata;
    if (!sonuc) hata = sonuc.error().full_text();
    auto karar = calisma_karari(denemeler, cizici, hata, yuva.dolu());
    if (karar.satir) satiri_yaz(*karar.satir);
    return karar;
}

}  // namespace

norvale::Result<void> cizici_ile_calistir(PencereAyarlari pencere, UygulamaKurucusu kurucu) {
    dusme_ayarlarini_hazirla(pencere);
    KurucuYuvasi yuva(std::move(kurucu));
    Denemeler denemeler;
    for (const Cizici cizici : deneme_listesini_kur(pencere)) {
        if (cizici == Cizici::Yazilim) break;
        auto deneme = denemeyi_baslat(pencere, cizici);
        if (!yoklamadan_gecti(denemeler, cizici)) {
            deneme.bitir();
            continue;
        }
        const auto karar = denemeyi_calistir(pencere, yuva, denemeler, cizici, std::move(deneme));
        if (karar.sonu == CalismaSonu::basari) return {};
        if (karar.sonu == CalismaSonu::hata) return norvale::fail(karar.hata);
    }
    if (yeniden_baslatilmali(denemeler)) return norvale::fail(yazilimla_yeniden_baslat(pencere, denemeler));
    // The software window does not exist yet.
    return norvale::fail(yazilim_baslatilamadi_hatasi(denemeler));
}

}  // namespace qel_cizici
