// The renderer names, the preference's freshness and reading, the crash
// marker's stamp and the attempt guard, on real files in a temporary folder.
#include "qel-cizici/secim.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qel_cizici {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CiziciAdi, WordsParseAndStoredNamesRoundTrip) {
    struct Case {
        std::string_view text;
        std::optional<Cizici> expected;
    };
    for (const auto& c : {
             Case{"  OpenGL \t\n", Cizici::OpenGl},
             Case{"DX12", Cizici::Gpu},
             Case{"yazılım", Cizici::Yazilim},
             Case{"YAZILIM", Cizici::Yazilim},
             Case{"Vulkan", Cizici::Gpu},
             Case{"directx", Cizici::Gpu},
             Case{"gl", Cizici::OpenGl},
             Case{"CPU", Cizici::Yazilim},
             Case{"Software", Cizici::Yazilim},
             Case{"gpu", Cizici::Gpu},
             Case{"", std::nullopt},
             Case{"   ", std::nullopt},
             Case{"open gl", std::nullopt},
             Case{"metal", std::nullopt},
             Case{"gpu1", std::nullopt},
         }) {
        EXPECT_EQ(cizici_adini_coz(c.text), c.expected) << c.text;
    }
    for (const auto cizici : {Cizici::Gpu, Cizici::OpenGl, Cizici::Yazilim}) {
        EXPECT_EQ(cizici_adini_coz(kayit_adi(cizici)), cizici) << kayit_adi(cizici);
        // A probe thread is "yoklama-" + the label, within Linux's 15 bytes.
        EXPECT_LE(std::string("yoklama-").size() + yoklama_etiketi(cizici).size(), 15u);
    }
    EXPECT_EQ(sonraki_cizici(Cizici::Gpu), Cizici::OpenGl);
    EXPECT_EQ(sonraki_cizici(Cizici::OpenGl), Cizici::Yazilim);
    EXPECT_EQ(sonraki_cizici(Cizici::Yazilim), std::nullopt);
}

TEST(DusmeDamgasi, LastUnsignedDecimalWord) {
    struct Case {
        std::string_view content;
        std::optional<std::uint64_t> expected;
    };
    for (const auto& c : {
             Case{"Gpu 1767000000 sonra", 1767000000u},
             Case{"Gpu", std::nullopt},
             Case{"", std::nullopt},
             Case{"Gpu +42", 42u},
             Case{"Gpu ++42", std::nullopt},
             Case{"Gpu -42", std::nullopt},
             Case{"Gpu 18446744073709551615", 18446744073709551615u},
             Case{"Gpu 18446744073709551616", std::nullopt},
             Case{"Gpu 12 34", 34u},
             Case{"Gpu 12 3a", 12u},
             Case{"\tOpenGl\n 7 \n", 7u},
         }) {
        EXPECT_EQ(dusme_damgasi(c.content), c.expected) << c.content;
    }
    EXPECT_EQ(dusme_isareti_metni(Cizici::OpenGl, 1767000000), "OpenGl 1767000000");
}

class TercihTest : public ::testing::Test {
protected:
    norvale::testing::TempDir dir_{"qel-tercih"};
    fs::path path_ = dir_.path() / "cizici";

    void put(std::string_view content) { std::ofstream(path_, std::ios::binary) << content; }
    // Sets the file's modification time to `offset` from now.
    void modified(std::chrono::seconds offset) {
        const auto when = std::chrono::system_clock::now() + offset;
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        const std::array<timespec, 2> times{timespec{s, 0}, timespec{s, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times.data(), 0), 0);
    }
};

TEST_F(TercihTest, FreshUpToThirtyDaysOrInTheFutureAndStaleOnesAreDeleted) {
    const auto now = fs::file_time_type::clock::now();
    EXPECT_TRUE(tercih_taze(now - tercih_omru, now));
    EXPECT_FALSE(tercih_taze(now - tercih_omru - 1s, now));
    EXPECT_TRUE(tercih_taze(now + 24h * 365, now));

    put("OpenGl");
    modified(-tercih_omru + 60s);
    EXPECT_EQ(tercihi_oku(path_), Cizici::OpenGl);
    modified(24h * 400);
    EXPECT_EQ(tercihi_oku(path_), Cizici::OpenGl);
    modified(-tercih_omru - 60s);
    EXPECT_EQ(tercihi_oku(path_), std::nullopt);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(tercihi_oku(path_), std::nullopt);
}

TEST_F(TercihTest, ContentIsParsedAndAnUnknownWordStays) {
    put("opengl\n");
    EXPECT_EQ(tercihi_oku(path_), Cizici::OpenGl);
    put("metal");
    EXPECT_EQ(tercihi_oku(path_), std::nullopt);
    EXPECT_TRUE(fs::exists(path_));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library is never started in this executable: the files lie in the
// library directory under the window title.
TEST_F(TercihTest, WithoutAStartTheFilesLieUnderTheTitleInTheTemporaryOrAppdataFolder) {
    ::unsetenv("APPDATA");
    PencereAyarlari pencere;
    pencere.baslik = "Deneme Penceresi";
    const auto yollar = isaret_yollari(pencere);
    EXPECT_EQ(yollar.tercih, fs::temp_directory_path() / "Deneme Penceresi" / "cizici");
    EXPECT_EQ(yollar.deneme, fs::temp_directory_path() / "Deneme Penceresi" / "cizici-deneniyor");

    ::setenv("APPDATA", (dir_.path() / "appdata").c_str(), 1);
    const auto altta = dir_.path() / "appdata" / "Deneme Penceresi";
    tercihi_yaz(pencere, Cizici::Yazilim);
    EXPECT_EQ(slurp(altta / "cizici"), "Yazilim");
    tercihi_yaz(pencere, Cizici::Gpu);
    EXPECT_EQ(slurp(altta / "cizici"), "Gpu");
    tercihi_yaz(pencere, std::nullopt);
    EXPECT_FALSE(fs::exists(altta / "cizici"));

    auto deneme = denemeyi_baslat(pencere, Cizici::OpenGl);
    EXPECT_EQ(slurp(altta / "cizici-deneniyor"), "OpenGl");
    deneme.bitir();
    EXPECT_FALSE(fs::exists(altta / "cizici-deneniyor"));

    pencere.kalici = false;
    (void)denemeyi_baslat(pencere, Cizici::OpenGl);
    EXPECT_FALSE(fs::exists(altta / "cizici-deneniyor"));
    ::unsetenv("APPDATA");
}

TEST_F(TercihTest, AttemptMarkerGoesOnTheThirdFrameOnceOneAndAHalfSecondsPassed) {
    struct Case {
        std::chrono::milliseconds frame_gap;
        int gone_after_frame;  // 1-based
    };
    // Fast frames: the count keeps growing until 1.5 s have passed.
    // Slow frames: the third frame is the first that may end it.
    for (const auto& c : {Case{100ms, 15}, Case{1000ms, 3}, Case{500ms, 3}, Case{499ms, 4}}) {
        put("Gpu");
        auto now = std::chrono::steady_clock::time_point{};
        BaslatmaDenemesi guard(path_, [&] { return now; });
        BaslatmaDenemesi frame_hook = guard;  // copies share the count and the flag
        int frame = 0;
        while (fs::exists(path_) && frame < 100) {
            now += c.frame_gap;
            frame_hook.kare();
            ++frame;
        }
        EXPECT_EQ(frame, c.gone_after_frame) << c.frame_gap.count();
        EXPECT_TRUE(guard.bitti());
        put("Gpu");
        guard.bitir();  // already done: the marker of a later attempt stays
        EXPECT_TRUE(fs::exists(path_));
    }
}

}  // namespace
}  // namespace qel_cizici
