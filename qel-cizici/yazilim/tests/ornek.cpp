// The test application as a program on the run: a window of 240x120 points
// showing `ornegi_ciz`, for the tests that need a process (the software
// window's golden, the relaunch after a failed start).
//
//   qel_cizici_yazilim_ornek <data dir>
#include <iostream>
#include <memory>

#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/kopru/calistir.hpp"
#include "qel-cizici/yazilim/tests/ornek_ui.hpp"

namespace {

class Ornek final : public qel_cizici::Uygulama {
public:
    void update(qel_cizici::UiContext& /*ui*/) override { qel_cizici::deneme::ornegi_ciz(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qel_cizici::cizici_baslat({.uygulama_ismi = "Ornek", .surum_metni = "1", .veri_dizini = argv[1]});
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = "Ornek";
    pencere.gorunum.title = "Yazılım örneği";
    pencere.gorunum.inner_size =
        qel_cizici::WindowSize{qel_cizici::deneme::ornek_genislik, qel_cizici::deneme::ornek_yukseklik};
    pencere.ortala = true;
    auto sonuc = qel_cizici::cizici_ile_calistir(std::move(pencere),
                                                 [](qel_cizici::UiContext&) { return std::make_unique<Ornek>(); });
    if (!sonuc) qel_cizici::olumcul_hata_cik(sonuc.error().full_text());
    std::cout << "kapandi\n";
    return 0;
}
