// A small program on the library for the tests that need a process of their
// own: it starts the library in a data directory, then does what its first
// argument says. Boxes go to standard output as "KUTU <kind> <title>" and
// the text, except in "kutu", which shows SDL's real box. A relaunched child
// of "dus" reports what it got into a file and does nothing else.
//
//   surucu baslat <dir>   start, then print the relaunch flag and the parent variable
//   surucu dus <dir>      report a renderer crash, set up by SURUCU_* variables
//   surucu panik <dir>    panic on a second thread, then print "hayatta"
//   surucu istisna <dir>  let an exception leave a second thread
//   surucu kutu <dir>     show a real error box titled "Deneme kutusu"
//   surucu yokla <dir> <renderer>  run that renderer's probe, print its result
//   surucu yeniden <dir>  relaunch with the software renderer after a failed start
//   surucu kare <dir>     five frames of a GPU window through the simulated device loss
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qel-cizici/baslat.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/gelistirici.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/panik.hpp"
#include "qel-cizici/secim.hpp"
#include "qel-cizici/sonda.hpp"

namespace {

using namespace qel_cizici;

std::string ortam(const char* ad, std::string_view yoksa = "-") {
    const char* deger = std::getenv(ad);
    return deger != nullptr ? std::string(deger) : std::string(yoksa);
}

void yaz(std::string_view metin) { std::cout << metin << std::flush; }

void kutulari_yaz() {
    kutu_islevini_degistir([](BoxKind kind, std::string_view baslik, std::string_view metin) {
        yaz("KUTU " + std::string(kind == BoxKind::error ? "hata" : "bilgi") + " " + std::string(baslik) + "\n" +
            std::string(metin) + "\nKUTU SONU\n");
    });
}

// The relaunched child: what it was given, one line per item.
int cocuk_raporu(const std::string& dizin, int argc, char** argv) {
    std::string rapor;
    for (const char* ad : {"QEL_CIZICI", "QEL_CIZICI_EBEVEYN", "QEL_CIZICI_DUSME", "QEL_CIZICI_DENEME_HATA"}) {
        rapor += std::string(ad) + "=" + ortam(ad) + "\n";
    }
    for (int i = 1; i < argc; ++i) rapor += "arg=" + std::string(argv[i]) + "\n";
    const std::string girdi{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    rapor += "girdi=" + girdi + "|\n";
    // Written aside and renamed, so the test never reads half a report.
    const std::string yol = dizin + "/cocuk-" + std::to_string(::getpid());
    std::ofstream(yol + ".yaziliyor") << rapor;
    std::filesystem::rename(yol + ".yaziliyor", yol);
    return 0;
}

std::string satir_oku() {
    std::string satir;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        satir += c;
        if (c == '\n') break;
    }
    return satir;
}

int dus(const std::string& dizin) {
    if (ortam("SURUCU_GIRDI") == "1") okunan_girdiyi_kaydet(satir_oku());
    dusme_ayarlarini_kur({dizin, ortam("SURUCU_KALICI", "1") == "1"});
    if (auto cizici = cizici_adini_coz(ortam("SURUCU_CIZICI", "Gpu"))) etkin_ciziciyi_yaz(*cizici);
    if (ortam("SURUCU_KAPANIYOR") == "1") kapanisi_bildir();
    const std::string sebep = ortam("SURUCU_SEBEP", "deneme");
    std::vector<std::thread> cagrilar;
    const int sayi = ortam("SURUCU_ESZAMANLI") == "1" ? 2 : 1;
    for (int i = 0; i < sayi; ++i) cagrilar.emplace_back([&] { cizici_dustu(sebep); });
    for (auto& cagri : cagrilar) cagri.join();
    yaz("dondu\n");
    return 3;
}

int panikle() {
    std::thread is([] { (void)panik_siniri([] { panik("deneme paniği"); }); });
    is.join();
    yaz("hayatta\n");
    return 0;
}

int istisna_birak() {
    std::thread is([] { throw std::runtime_error("deneme istisnası"); });
    is.join();
    return 0;
}

// "yokla basari {description}" or "yokla ret {reason}".
int yokla_yaz(std::string_view ad) {
    const auto cizici = cizici_adini_coz(ad);
    if (!cizici || *cizici == Cizici::Yazilim) return 2;
    const auto sonuc = yokla(*cizici);
    yaz(sonuc ? "yokla basari " + *sonuc + "\n" : "yokla ret " + sonuc.error() + "\n");
    return 0;
}

int yeniden(const std::string& dizin) {
    const PencereAyarlari pencere{.gorunum = {}, .baslik = "Deneme"};
    dusme_ayarlarini_kur({dizin, pencere.kalici});
    const Denemeler denemeler{{"OpenGL: deneme hatası"}, true};
    yaz(yazilimla_yeniden_baslat(pencere, denemeler) + "\n");
    return 3;
}

// Prints the frame count after each frame.
int kareler(const std::string& dizin) {
    dusme_ayarlarini_kur({dizin, true});
    etkin_ciziciyi_yaz(Cizici::Gpu);
    for (int i = 0; i < 5; ++i) {
        deneme_dusme_adimi();
        yaz("kare " + std::to_string(kare_sayaci()) + "\n");
    }
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string kip = argv[1];
    const std::string dizin = argv[2];
    if ((kip == "dus" || kip == "yeniden" || kip == "kare") && std::getenv("QEL_CIZICI_EBEVEYN") != nullptr) {
        return cocuk_raporu(dizin, argc, argv);
    }
    if (kip != "kutu") kutulari_yaz();
    cizici_baslat({"Deneme", "1.0", dizin});
    if (kip == "baslat") {
        yaz("yeniden=" + std::to_string(static_cast<int>(yeniden_baslatildi_mi())) + "\n");
        yaz("QEL_CIZICI_EBEVEYN=" + ortam("QEL_CIZICI_EBEVEYN") + "\n");
        yaz("QEL_CIZICI_DUSME=" + ortam("QEL_CIZICI_DUSME") + "\n");
        return 0;
    }
    if (kip == "dus") return dus(dizin);
    if (kip == "panik") return panikle();
    if (kip == "istisna") return istisna_birak();
    if (kip == "yokla" && argc == 4) return yokla_yaz(argv[3]);
    if (kip == "yeniden") return yeniden(dizin);
    if (kip == "kare") return kareler(dizin);
    if (kip == "kutu") {
        hata_kutusu("Deneme kutusu", "Kapatmak için Return.");
        return 0;
    }
    return 2;
}
