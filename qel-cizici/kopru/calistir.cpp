#include "qel-cizici/kopru/calistir.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <memory>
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
#include "qel-cizici/yazilim/boyaci.hpp"
#include "qel-cizici/yazilim/ortala.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view log_target = "qel_cizici::secim";
constexpr std::string_view yazilim_hedefi = "qel_cizici::yazilim";

void satiri_yaz(const GunlukSatiri& satir) { norvale::log::write(satir.seviye, log_target, satir.metin); }

// SDL's video for one run, ended with it.
class SdlGoruntu {
public:
    SdlGoruntu() {
        sdl_goruntusune_hazirla();
        acik_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~SdlGoruntu() {
        if (acik_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlGoruntu(const SdlGoruntu&) = delete;
    SdlGoruntu& operator=(const SdlGoruntu&) = delete;
    bool acik() const { return acik_; }

private:
    bool acik_ = false;
};

// The window layer of a run: the process's one event loop, then SDL's video.
norvale::Result<std::unique_ptr<SdlGoruntu>> pencere_katmani(const PencereAyarlari& pencere) {
    if (auto dongu = olay_dongusunu_ayir(); !dongu) return std::unexpected(dongu.error());
    SDL_SetHint(SDL_HINT_APP_NAME, pencere.baslik.c_str());
    auto goruntu = std::make_unique<SdlGoruntu>();
    if (!goruntu->acik()) return norvale::fail(fmt::format("SDL görüntü sistemi açılamadı: {}", SDL_GetError()));
    return goruntu;
}

norvale::Result<void> opengl_calismasi(const PencereAyarlari& pencere, KurucuYuvasi& yuva, BaslatmaDenemesi deneme) {
    auto katman = pencere_katmani(pencere);
    if (!katman) return std::unexpected(katman.error());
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

// The software window's application: the program's, with the developer
// options, cleared to the window fill of the current style (the theme's),
// opaque.
class YazilimUygulamasi final : public Uygulama {
public:
    YazilimUygulamasi(std::unique_ptr<Uygulama> ic, std::optional<GelistiriciAyarlari> gelistirici)
        : ic_(std::move(ic)), gelistirici_(std::move(gelistirici)) {}

    void update(UiContext& ui) override {
        ic_->update(ui);
        if (gelistirici_) gelistirici_karesi(*gelistirici_, ui);
        const ImVec4 dolgu = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        ui.set_clear_color({dolgu.x, dolgu.y, dolgu.z, 1});
    }
    void raw_input_hook(UiContext& ui, RawInput& input) override {
        ic_->raw_input_hook(ui, input);
        if (gelistirici_) gelistirici_girdisi(*gelistirici_, ui, input);
    }
    void save() override { ic_->save(); }
    void on_exit() override { ic_->on_exit(); }

private:
    std::unique_ptr<Uygulama> ic_;
    std::optional<GelistiriciAyarlari> gelistirici_;
};

// The software renderer in this process, once a creator is there to take.
norvale::Result<void> yazilim_calismasi(const PencereAyarlari& pencere, KurucuYuvasi& yuva,
                                        const Denemeler& denemeler) {
    auto kurucu = yuva.al();
    if (!kurucu) return norvale::fail(yazilim_baslatilamadi_hatasi(denemeler));
    norvale::log::info(log_target, fmt::format("Çizici: {}", gosterim_adi(Cizici::Yazilim)));
    auto deneme = denemeyi_baslat(pencere, Cizici::Yazilim);
    etkin_ciziciyi_yaz(Cizici::Yazilim);
    auto sonuc = [&]() -> norvale::Result<void> {
        auto katman = pencere_katmani(pencere);
        if (!katman) return std::unexpected(katman.error());
        return yazilim_penceresini_calistir(pencere, std::move(*kurucu), deneme);
    }();
    deneme.bitir();
    return sonuc;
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
    return yazilim_calismasi(pencere, yuva, denemeler);
}

norvale::Result<void> yazilim_penceresini_calistir(const PencereAyarlari& pencere, UygulamaKurucusu kurucu,
                                                   BaslatmaDenemesi deneme) {
    const auto basarisiz = [](const norvale::Error& hata) {
        norvale::log::error(yazilim_hedefi, hata.full_text());
        return std::unexpected(hata);
    };
    // Centred below by the window's outer rectangle, not by SDL.
    PencereAyarlari ortalanmamis = pencere;
    ortalanmamis.ortala = false;
    auto sdl_pencere = pencere_olustur(ortalanmamis, 0);
    if (!sdl_pencere) return basarisiz(sdl_pencere.error());
    if (pencere.ortala) pencereyi_ortala(**sdl_pencere);
    auto boyaci = YazilimBoyaci::create(**sdl_pencere);
    if (!boyaci) return basarisiz(boyaci.error());
    UiContext ui;
    YazilimUygulamasi uygulama(kurucu(ui), gelistirici_ayarlarini_oku());
    norvale::log::info(yazilim_hedefi, "Yazılım çizicisi penceresi açıldı");
    pencere_dongusunu_calistir(
        **sdl_pencere, **boyaci, ui, uygulama,
        {.pano_kisayollari = pencere.pano_kisayollari, .boyandi = [deneme]() mutable { deneme.kare(); }});
    return {};
}

}  // namespace qel_cizici
