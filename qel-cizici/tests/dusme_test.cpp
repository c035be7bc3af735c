// Crash handling, the library's start and its panic hook: the decision rules
// as tables, then the real thing in the driver program (surucu.cpp), whose
// relaunched child reports what it was given.
#include "qel-cizici/dusme.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

namespace fs = std::filesystem;
using norvale::testing::ChildProgram;
using norvale::testing::EnvChange;
using namespace std::chrono_literals;

TEST(DusmeKurallari, ReasonWordsAreJoinedAndCutAtThreeHundredCharacters) {
    const std::string hundred(100, 'a');
    struct Case {
        std::string reason;
        std::string expected;
    };
    for (const auto& c : {
             Case{"  cihaz\r\n\tkayboldu   iki ", "cihaz kayboldu iki"},
             Case{"", ""},
             Case{std::string(300, 'x'), std::string(300, 'x')},
             // 400 characters with line breaks: the cut falls inside the third word.
             Case{hundred + "\n" + hundred + "\r\n" + hundred + "\n" + std::string(96, 'b'),
                  hundred + " " + hundred + " " + std::string(98, 'a') + "…"},
             Case{[] {
                      std::string s;
                      for (int i = 0; i < 301; ++i) s += "ı";
                      return s;
                  }(),
                  [] {
                      std::string s;
                      for (int i = 0; i < 300; ++i) s += "ı";
                      return s + "…";
                  }()},
         }) {
        EXPECT_EQ(sebebi_duzenle(c.reason), c.expected) << c.reason.size();
    }
}

TEST(DusmeKurallari, RepeatWithinSixHundredSecondsEitherWay) {
    constexpr std::int64_t now = 1'767'000'000;
    struct Case {
        std::optional<std::uint64_t> stamp;
        bool repeat;
    };
    for (const auto& c : {
             Case{now, true},
             Case{now - 600, true},
             Case{now - 601, false},
             Case{now + 600, true},
             Case{now + 601, false},
             Case{std::nullopt, false},
             Case{0, false},
             Case{UINT64_MAX, false},
         }) {
        EXPECT_EQ(tekrar_mi(c.stamp, now), c.repeat) << (c.stamp ? std::to_string(*c.stamp) : "none");
    }
}

TEST(DusmeKurallari, RendererPanicsByPlaceOrByWords) {
    struct Case {
        std::string_view file;
        std::string_view message;
        bool renderer;
    };
    for (const auto& c : {
             Case{"/src/qel-cizici/opengl/painter.cpp", "", true},
             Case{"/src/qel-cizici/arayuz/textures.cpp", "x", true},
             Case{"C:\\SRC\\QEL-CIZICI\\VULKAN\\swapchain.cpp", "x", true},
             Case{"/src/qel-cizici/ui-yazilim/raster.cpp", "x", false},
             Case{"/src/app/main_ui/window.cpp", "Device Lost while drawing", true},
             Case{"/src/app/x.cpp", "DEVICE_REMOVED", true},
             Case{"/src/app/x.cpp", "the device is lost", true},
             Case{"/src/app/x.cpp", "staging buffer full", true},
             Case{"/src/app/x.cpp", "device removed", true},
             Case{"/src/app/x.cpp", "Surface was LOST", true},
             Case{"/src/app/x.cpp", "surface resized", false},
             Case{"/src/app/x.cpp", "lost connection", false},
         }) {
        EXPECT_EQ(cizici_panigi_mi(c.file, c.message), c.renderer) << c.file << " " << c.message;
    }
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct DriverRun {
    int status = -1;
    int pid = -1;
    std::string out;
    std::string err;
};

class Surucu : public ::testing::Test {
protected:
    norvale::testing::TempDir dir_{"qel-surucu"};
    fs::path log_ = dir_.path() / "deneme.log";

    DriverRun run(std::string_view mode, std::vector<EnvChange> env = {}, std::string input = {}) {
        // A child of the test never inherits a relaunch of the test's own.
        env.insert(
            env.begin(),
            {{"QEL_CIZICI", std::nullopt}, {"QEL_CIZICI_EBEVEYN", std::nullopt}, {"QEL_CIZICI_DUSME", std::nullopt}});
        ChildProgram child(QEL_SURUCU, {std::string(mode), dir_.path().string()}, std::move(env), std::move(input));
        DriverRun r;
        r.pid = child.pid();
        r.status = child.wait();
        r.out = child.out();
        r.err = child.err();
        return r;
    }
    // The relaunched children's reports, once `count` are there (at most 10 s).
    std::vector<std::string> reports(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(dir_.path())) {
                const auto name = entry.path().filename().string();
                if (name.starts_with("cocuk-") && !name.ends_with(".yaziliyor")) found.push_back(slurp(entry.path()));
            }
            if (found.size() >= count || std::chrono::steady_clock::now() > end) return found;
            std::this_thread::sleep_for(20ms);
        }
    }
    void put(std::string_view name, std::string_view content) {
        std::ofstream(dir_.path() / name, std::ios::binary) << content;
    }
    std::string file(std::string_view name) { return slurp(dir_.path() / name); }
    bool exists(std::string_view name) { return fs::exists(dir_.path() / name); }
};

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST_F(Surucu, CrashRelaunchesWithTheNextRendererItsReasonAndTheConsumedInput) {
    put("cizici-deneniyor", "Gpu");
    std::string reason;
    for (int i = 0; i < 4; ++i) reason += std::string(i < 3 ? 100 : 96, static_cast<char>('a' + i)) + "\n";
    const auto run_result =
        run("dus", {{"SURUCU_GIRDI", "1"}, {"SURUCU_SEBEP", reason}, {"QEL_CIZICI_DENEME_HATA", "1"}},
            "gizli parola\nkalan\n");
    ASSERT_EQ(run_result.status, 0) << run_result.out << run_result.err;
    const auto got = reports(1);
    ASSERT_EQ(got.size(), 1u);
    const std::string expected_reason =
        std::string(100, 'a') + " " + std::string(100, 'b') + " " + std::string(98, 'c') + "…";
    EXPECT_EQ(got[0], "QEL_CIZICI=OpenGl\nQEL_CIZICI_EBEVEYN=" + std::to_string(run_result.pid) +
                          "\nQEL_CIZICI_DUSME=Gpu " + expected_reason + "\nQEL_CIZICI_DENEME_HATA=-\narg=dus\narg=" +
                          dir_.path().string() + "\ngirdi=gizli parola\n|\n");

    const auto marker = file("cizici-dusme");
    ASSERT_TRUE(marker.starts_with("Gpu ")) << marker;
    EXPECT_LE(std::abs(std::stoll(marker.substr(4)) - unix_now()), 5);
    EXPECT_EQ(file("cizici"), "OpenGl");
    EXPECT_FALSE(exists("cizici-deneniyor"));

    const auto log = file("deneme.log");
    static const std::regex start(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ INFO  qel_cizici::gunluk: Deneme 1\.0 başlıyor \(linux x86_64, pid \d+\)\n)");
    EXPECT_TRUE(std::regex_search(log, start)) << log;
    EXPECT_NE(log.find("Z ERROR qel_cizici::dusme: GPU çizicisi düştü (GPU (Vulkan)): aaa"), std::string::npos) << log;
    EXPECT_NE(log.find("Z INFO  qel_cizici::secim: Kalıcı çizici tercihi OpenGL olarak yazıldı.\n"), std::string::npos);
    EXPECT_NE(log.find("Z INFO  qel_cizici::dusme: OpenGL ile yeni süreç başlatıldı (pid "), std::string::npos);
}

TEST_F(Surucu, ASecondCrashWithinSixHundredSecondsStopsTheCycle) {
    struct Case {
        std::int64_t offset;
        bool repeat;
    };
    // Up to 600 s in the future counts; 601 s in the past no longer does
    // (the exact edges are in RepeatWithinSixHundredSecondsEitherWay).
    for (const auto& c : {Case{600, true}, Case{-601, false}}) {
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
        const std::string marker = "Gpu " + std::to_string(unix_now() + c.offset) + " eski";
        put("cizici-dusme", marker);
        const auto r = run("dus", {{"SURUCU_CIZICI", "OpenGl"}});
        if (c.repeat) {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(file("cizici"), "Yazilim");
            EXPECT_EQ(file("cizici-dusme"), marker);
            EXPECT_NE(r.out.find("KUTU bilgi Deneme\nDeneme: ekran kartı çizicisi yine düştü.\n\nDöngüye girmemek "
                                 "için uygulama bu kez kendini yeniden başlatmıyor. Bundan sonraki açılışlarda "
                                 "yazılım çizicisi (CPU) kullanılacak; uygulamayı yeniden açabilirsiniz.\n\nSebep: "
                                 "deneme\n\nAyrıntılar: " +
                                 log_.string() + "\nKUTU SONU\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(file("deneme.log")
                          .find("WARN  qel_cizici::dusme: Son 10 dakika içinde çizici düşmesi "
                                "yüzünden bir kez yeniden başlatılmış; döngüye girmemek için yeniden "
                                "başlatılmıyor. Kalıcı tercih: yazılım çizicisi (CPU).\n"),
                      std::string::npos);
            EXPECT_TRUE(reports(0).empty());
        } else {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(file("cizici"), "Yazilim");
            EXPECT_TRUE(file("cizici-dusme").starts_with("OpenGl "));
            EXPECT_EQ(reports(1).size(), 1u);
        }
    }
}

TEST_F(Surucu, WithoutPersistenceTheCrashOnlyDropsTheAttemptMarker) {
    put("cizici-deneniyor", "Gpu");
    const auto r = run("dus", {{"SURUCU_KALICI", "0"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(reports(1).size(), 1u);
    EXPECT_FALSE(exists("cizici-deneniyor"));
    EXPECT_FALSE(exists("cizici-dusme"));
    EXPECT_FALSE(exists("cizici"));
}

TEST_F(Surucu, TwoCrashesAtOnceRelaunchOnce) {
    const auto r = run("dus", {{"SURUCU_ESZAMANLI", "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(reports(1).size(), 1u);
    std::this_thread::sleep_for(300ms);  // a second child would have reported by now
    EXPECT_EQ(reports(1).size(), 1u);
    EXPECT_EQ(count_of(file("deneme.log"), "GPU çizicisi düştü"), 1u);
}

TEST_F(Surucu, NoRelaunchWhileClosingOnTheSoftwareRendererOrBeforeAWindow) {
    struct Case {
        std::vector<EnvChange> env;
        std::string_view logged;
    };
    for (const auto& c : {
             Case{{{"SURUCU_KAPANIYOR", "1"}}, "Kapanış sırasında aygıt kaybı bildirimi geldi, yok sayılıyor: deneme"},
             Case{{{"SURUCU_CIZICI", "Yazilim"}}, ""}, Case{{{"SURUCU_CIZICI", "yok"}}, ""},  // no window run yet
         }) {
        const auto r = run("dus", c.env);
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_EQ(r.out, "dondu\n");
        const auto log = file("deneme.log");
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("düştü"), std::string::npos) << log;
        EXPECT_FALSE(exists("cizici-dusme"));
        EXPECT_FALSE(exists("cizici"));
        EXPECT_TRUE(reports(0).empty());
    }
}

TEST_F(Surucu, StartWaitsForAParentGivenWithAPlusAndLeavesOtherValues) {
    ChildProgram parent("/bin/sleep", {"0.5"});
    const auto waited =
        run("baslat", {{"QEL_CIZICI_EBEVEYN", "+" + std::to_string(parent.pid())}, {"QEL_CIZICI", "OpenGl"}});
    EXPECT_EQ(waited.out, "yeniden=1\nQEL_CIZICI_EBEVEYN=-\nQEL_CIZICI_DUSME=-\n");
    // The parent had ended before the start returned (no time left to wait).
    EXPECT_EQ(parent.wait(0ms), 0);
    EXPECT_NE(file("deneme.log")
                  .find("INFO  qel_cizici::secim: Çizici değiştirilerek yeniden başlatıldı (OpenGl); "
                        "önceki süreç (" +
                        std::to_string(parent.pid()) + ") bekleniyor.\n"),
              std::string::npos);

    for (const std::string_view value : {"-5", "abc"}) {
        const auto ignored = run("baslat", {{"QEL_CIZICI_EBEVEYN", std::string(value)}});
        EXPECT_EQ(ignored.out, "yeniden=0\nQEL_CIZICI_EBEVEYN=" + std::string(value) + "\nQEL_CIZICI_DUSME=-\n");
    }
}

TEST_F(Surucu, CrashNoticeNamesBothRenderersAndTheReason) {
    struct Case {
        std::vector<EnvChange> env;
        std::string renderers;
        std::string reason;
    };
    for (const auto& c : {
             Case{
                 {{"QEL_CIZICI_DUSME", "Gpu"}, {"QEL_CIZICI", "OpenGl"}}, "GPU (Vulkan) yerine OpenGL", "bildirilmedi"},
             Case{{{"QEL_CIZICI_DUSME", "OpenGl Vulkan aygıt kaybı"}},
                  "OpenGL yerine başka bir çizici",
                  "Vulkan aygıt kaybı"},
         }) {
        const auto r = run("baslat", c.env);
        EXPECT_EQ(r.out,
                  "KUTU bilgi Deneme\nDeneme: ekran kartı çizicisi düştü, uygulama yeniden açıldı.\n\nEkran "
                  "kartı aygıtı oturum ortasında kayboldu. Sürücü sıfırlanması, uyku/uyanma ya da sürücü "
                  "güncellemesi bunu yapabilir; uygulamadan kaynaklanan bir hata değildir.\n\nUygulama " +
                      c.renderers + " ile çalışıyor.\n\nSebep: " + c.reason + "\n\nAyrıntılar: " + log_.string() +
                      "\nKUTU SONU\nyeniden=0\nQEL_CIZICI_EBEVEYN=-\nQEL_CIZICI_DUSME=-\n");
    }
    EXPECT_NE(file("deneme.log")
                  .find("WARN  qel_cizici::dusme: Önceki süreç GPU (Vulkan) düştüğü için OpenGL ile "
                        "açılıyor. Sebep: bildirilmedi\n"),
              std::string::npos);
}

TEST_F(Surucu, ALogOverTwoMebibytesIsEmptiedAndOneAtTheLimitAppended) {
    put("deneme.log", std::string(2'097'153, 'x'));
    (void)run("baslat");
    const auto emptied = fs::file_size(log_);
    EXPECT_LT(emptied, 1000u);

    put("deneme.log", std::string(2'097'152, 'x'));
    (void)run("baslat");
    EXPECT_EQ(fs::file_size(log_), 2'097'152 + emptied);
}

TEST_F(Surucu, APanicOnASecondThreadIsReportedAndEndsOnlyThatThread) {
    const auto r = run("panik");
    EXPECT_EQ(r.status, 0) << r.err;
    static const std::regex box(
        "KUTU hata Deneme\nDeneme beklenmeyen bir hatayla karşılaştı:\n\n[^\n]*qel-cizici/tests/surucu\\.cpp:\\d+: "
        "deneme paniği\n\nAyrıntılar: [^\n]*deneme\\.log\nKUTU SONU\nhayatta\n");
    EXPECT_TRUE(std::regex_match(r.out, box)) << r.out;
    // The hook that was there before (standard error) ran after it.
    EXPECT_NE(r.err.find("panik: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("surucu.cpp"), std::string::npos) << r.err;
    // One line, its backtrace with escaped line ends.
    static const std::regex line(
        R"(Z ERROR qel_cizici::gunluk: Beklenmeyen hata: [^\n]*surucu\.cpp:\d+: deneme paniği\\n *0: [^\n]*\\n *1: )");
    EXPECT_TRUE(std::regex_search(file("deneme.log"), line)) << file("deneme.log");
}

TEST_F(Surucu, AnExceptionLeavingAThreadGoesThePanicWay) {
    const auto r = run("istisna");
    EXPECT_EQ(r.status, 128 + SIGABRT);
    EXPECT_NE(r.out.find("KUTU hata Deneme\nDeneme beklenmeyen bir hatayla karşılaştı:\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("yakalanmamış istisna: deneme istisnası"), std::string::npos) << r.out;
    EXPECT_NE(file("deneme.log").find("Beklenmeyen hata: "), std::string::npos);
}

// After a GPU or OpenGL start that failed before its application existed.
TEST_F(Surucu, AFailedStartRelaunchesWithTheSoftwareRendererAndExitsZero) {
    const auto r = run("yeniden", {{"QEL_CIZICI", "opengl"}, {"QEL_CIZICI_DENEME_HATA", ""}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(file("cizici"), "Yazilim");
    const auto found = reports(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("QEL_CIZICI=Yazilim\n"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("QEL_CIZICI_DUSME=-\n"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("QEL_CIZICI_DENEME_HATA=-\n"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("QEL_CIZICI_EBEVEYN=" + std::to_string(r.pid) + "\n"), std::string::npos) << found[0];
    const std::regex child(R"(Yazılım çizicili süreç başlatıldı \(pid (\d+)\); bu süreç çıkıyor\.)");
    std::smatch pid;
    const std::string log = file("deneme.log");
    ASSERT_TRUE(std::regex_search(log, pid, child)) << log;
    EXPECT_NE(pid[1].str(), std::to_string(r.pid));
    EXPECT_NE(log.find("GPU çizicileri açılamadı (OpenGL: deneme hatası); yazılım çizicisiyle yeniden başlatılıyor."),
              std::string::npos)
        << log;
}

TEST_F(Surucu, TheSimulatedDeviceLossComesAtItsFrame) {
    const auto lost = run("kare", {{"QEL_CIZICI_DENEME_DUSME", " +3\t"}});
    EXPECT_EQ(lost.status, 0) << lost.err;
    EXPECT_EQ(lost.out, "kare 1\nkare 2\n");
    const auto found = reports(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("QEL_CIZICI=OpenGl\n"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("deneme kancası QEL_CIZICI_DENEME_DUSME=3: 3. karede aygıt kaybı benzetimi"),
              std::string::npos)
        << found[0];

    // Frame 0 never comes; without the variable nothing is counted.
    const auto never = run("kare", {{"QEL_CIZICI_DENEME_DUSME", "0"}});
    EXPECT_EQ(never.status, 3);
    EXPECT_EQ(never.out, "kare 1\nkare 2\nkare 3\nkare 4\nkare 5\n");
    const auto unset = run("kare");
    EXPECT_EQ(unset.status, 3);
    EXPECT_EQ(unset.out, "kare 0\nkare 0\nkare 0\nkare 0\nkare 0\n");
}

// The real box on X: found by its title, closed with Return.
TEST(SdlKutusu, ShowsItsTitleAndClosesWithReturn) {
    norvale::testing::XvfbServer x;
    ASSERT_TRUE(x.running());
    norvale::testing::TempDir dir("qel-kutu");
    ChildProgram box(QEL_SURUCU, {"kutu", dir.path().string()});
    // Found by its title (WM_NAME); the key goes to it with XSendEvent, so
    // no window manager or focus is needed.
    const auto window = norvale::testing::wait_for_window("Deneme kutusu");
    ASSERT_TRUE(window);
    (void)norvale::testing::xdotool({"key", "--window", std::to_string(*window), "Return"});
    EXPECT_EQ(box.wait(10s), 0) << box.err();
}

}  // namespace
}  // namespace qel_cizici
