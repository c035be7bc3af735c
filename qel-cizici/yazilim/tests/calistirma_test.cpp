// The software renderer through the run, in processes of the test
// application: forced, its screenshot is the golden; after a failed OpenGL
// start the relaunched process paints the same pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "qel-cizici/yazilim/tests/png.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using namespace std::chrono_literals;

std::string dosya(const std::filesystem::path& yol) {
    std::ifstream girdi(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(girdi), std::istreambuf_iterator<char>()};
}

// The screenshot is the golden to the byte of every pixel; else both are
// left in the test's folder.
void altinla_ayni(const std::filesystem::path& goruntu_yolu) {
    const auto altin = deneme::png_oku(deneme::ornek_altin_yolu());
    ASSERT_TRUE(altin) << deneme::ornek_altin_yolu();
    const auto goruntu = deneme::png_oku(goruntu_yolu);
    ASSERT_TRUE(goruntu) << goruntu_yolu;
    if (goruntu->width == altin->width && goruntu->height == altin->height && goruntu->texels == altin->texels) {
        return;
    }
    deneme::png_yaz("yazilim-ornek-gercek.png", *goruntu);
    ADD_FAILURE() << "the screenshot is not the golden; see yazilim-ornek-gercek.png";
}

class YazilimCalismasi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(xvfb.running()); }

    std::vector<norvale::testing::EnvChange> ortam(std::string cizici) const {
        return {{"QEL_CIZICI", std::move(cizici)},
                {"QEL_CIZICI_GORUNTU", goruntu.string()},
                {"QEL_CIZICI_GORUNTU_SN", "0,2"},
                {"APPDATA", dizin.path().string()}};
    }
    std::string gunluk() const { return dosya(dizin.path() / "ornek.log"); }

    norvale::testing::XvfbServer xvfb;
    norvale::testing::TempDir dizin{"yazilim"};
    std::filesystem::path goruntu = dizin.path() / "goruntu.png";
};

TEST_F(YazilimCalismasi, ForcedSoftwareRunPaintsTheGolden) {
    const auto calisma = norvale::testing::run_program(YAZILIM_ORNEK, {dizin.path().string()}, ortam("yazilim"));
    ASSERT_EQ(calisma.status, 0) << calisma.out << calisma.err;
    const auto satirlar = gunluk();
    EXPECT_NE(satirlar.find("qel_cizici::secim: Çizici: yazılım çizicisi (CPU)"), std::string::npos) << satirlar;
    EXPECT_NE(satirlar.find("qel_cizici::yazilim: Yazılım çizicisi penceresi açıldı"), std::string::npos) << satirlar;
    altinla_ayni(goruntu);
}

// The OpenGL start fails on purpose before its application exists: the
// process starts a software child and ends with 0; the child, another
// process, writes the golden.
TEST_F(YazilimCalismasi, AFailedOpenGlStartRelaunchesIntoTheGolden) {
    auto degiskenler = ortam("opengl");
    degiskenler.emplace_back("QEL_CIZICI_DENEME_HATA", "");
    norvale::testing::ChildProgram ebeveyn(YAZILIM_ORNEK, {dizin.path().string()}, degiskenler);
    ASSERT_EQ(ebeveyn.wait(), 0) << ebeveyn.out() << ebeveyn.err();
    const std::regex cocuk_satiri(R"(Yazılım çizicili süreç başlatıldı \(pid (\d+)\))");
    std::smatch eslesme;
    std::string satirlar = gunluk();
    ASSERT_TRUE(std::regex_search(satirlar, eslesme, cocuk_satiri)) << satirlar;
    EXPECT_NE(std::stoi(eslesme[1].str()), ebeveyn.pid());
    // The child waits for its parent's end, then paints; it logs once the
    // file is whole.
    const auto son = std::chrono::steady_clock::now() + 20s;
    while (satirlar.find("Ekran görüntüsü yazıldı") == std::string::npos && std::chrono::steady_clock::now() < son) {
        std::this_thread::sleep_for(50ms);
        satirlar = gunluk();
    }
    ASSERT_NE(satirlar.find("Ekran görüntüsü yazıldı"), std::string::npos) << satirlar;
    EXPECT_NE(satirlar.find("Çizici ortam değişkeniyle seçildi: yazılım çizicisi (CPU)"), std::string::npos)
        << satirlar;
    altinla_ayni(goruntu);
}

}  // namespace
}  // namespace qel_cizici
