// The kit's gallery in a real window of 960x640 points with the built-in
// brand's theme and fonts, for the tests that look at it and click it. It
// prints "anahtarlar {first} {second}" (0 or 1) whenever a switch flips.
//
//   app_kit_gallery_window <data dir> <language code>
#include <iostream>
#include <memory>
#include <string>

#include "app/kit/gallery.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace {

class GalleryWindow final : public qel_cizici::Uygulama {
public:
    explicit GalleryWindow(qel_cizici::UiContext& context)
        : ui_(context, *norvale::brand::BRAND, norvale::kit::tema_uygula(context)) {}

    void update(qel_cizici::UiContext& /*context*/) override {
        const norvale::kit::GalleryState before = state_;
        norvale::kit::draw_gallery(ui_, state_);
        if (state_.first_switch != before.first_switch || state_.second_switch != before.second_switch) {
            std::cout << "anahtarlar " << state_.first_switch << ' ' << state_.second_switch << '\n' << std::flush;
        }
    }

private:
    norvale::kit::Ui ui_;
    norvale::kit::GalleryState state_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    norvale::dil::dil_sec(argv[2]);
    qel_cizici::cizici_baslat({.uygulama_ismi = "Galeri", .surum_metni = "1", .veri_dizini = argv[1]});
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = "Galeri";
    pencere.gorunum.inner_size = qel_cizici::WindowSize{960, 640};
    auto sonuc = qel_cizici::cizici_ile_calistir(
        std::move(pencere), [](qel_cizici::UiContext& context) { return std::make_unique<GalleryWindow>(context); });
    if (!sonuc) qel_cizici::olumcul_hata_cik(sonuc.error().full_text());
    return 0;
}
