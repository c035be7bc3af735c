// A small application on the run: a window of 200x100 points with a red
// rectangle from (10, 10) to (60, 40), for the tests that need a process.
//
//   qel_cizici_kopru_ornek <data dir>
#include <imgui.h>

#include <iostream>
#include <memory>

#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace {

class Ornek final : public qel_cizici::Uygulama {
public:
    void update(qel_cizici::UiContext& /*ui*/) override {
        ImGui::GetBackgroundDrawList()->AddRectFilled({10, 10}, {60, 40}, IM_COL32(255, 0, 0, 255));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qel_cizici::cizici_baslat({.uygulama_ismi = "Ornek", .surum_metni = "1", .veri_dizini = argv[1]});
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = "Ornek";
    pencere.gorunum.title = "Örnek";
    pencere.gorunum.inner_size = qel_cizici::WindowSize{200, 100};
    auto sonuc = qel_cizici::cizici_ile_calistir(std::move(pencere),
                                                 [](qel_cizici::UiContext&) { return std::make_unique<Ornek>(); });
    if (!sonuc) qel_cizici::olumcul_hata_cik(sonuc.error().full_text());
    std::cout << "kapandi\n";
    return 0;
}
