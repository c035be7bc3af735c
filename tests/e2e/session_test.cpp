// A headless host and diagnostic connections as separate processes: the
// session as both ends print and record it, and the ways a host turns a
// viewer away.
#include <algorithm>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "tests/e2e/two_homes.hpp"
#include "tests/support/scripted_viewer.hpp"
#include "tests/support/threads.hpp"

namespace norvale::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view password_alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr std::string_view permanent_password = "kalıcı gizli 7";

nlohmann::json read_json(const std::filesystem::path& path) { return nlohmann::json::parse(slurp(path)); }

// The fingerprints the file holds for peers of `role` ("Host" or "Viewer").
std::vector<std::string> known_fingerprints(const std::filesystem::path& home, std::string_view role) {
    std::vector<std::string> out;
    const auto known = read_json(home / "known-devices.json");
    for (const auto& entry : known["cihazlar"]) {
        if (entry["rol"].get<std::string>() == role) out.push_back(entry["fp"].get<std::string>());
    }
    return out;
}

// "[cihaz] uzak parmak izi FP · ..." gives FP.
std::string shown_fingerprint(const Diagnosis& run) {
    const std::string prefix = "[cihaz] uzak parmak izi ";
    const std::string line = run.line(prefix);
    return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
}

using E2eSession = TwoHomes;

TEST_F(E2eSession, APasswordSessionPrintsItsLinesInOrderAndBothEndsRecordIt) {
    auto host = start_host();
    EXPECT_EQ(host->err(), "Uyarı: kalıcı parola ayarlı değil; geçici parola aşağıda gösterilecek.\n");
    const std::regex banner("^Norvale host çalışıyor\n  ID     : \\d{3} \\d{3} \\d{3}\n");
    EXPECT_TRUE(std::regex_search(host->out(), banner)) << host->out();
    const std::string password = banner_password(*host);
    ASSERT_EQ(password.size(), 8u) << host->out();
    EXPECT_EQ(password.find_first_not_of(password_alphabet), std::string::npos) << password;

    const Diagnosis run = connect(0, password, "2");
    EXPECT_EQ(run.status, 0);
    const std::string route = "doğrudan IP (" + direct_target() + ")";
    const std::vector<std::string> in_order{
        direct_target() + " adresine bağlanılıyor…",
        "Kimlik doğrulanıyor… (" + route + ")",
        "[cihaz] uzak parmak izi ",
        "BAĞLANDI: e2e-host (Linux) via " + route + "; ekranlar: [\"",
        "host protokol 6, çözünürlük uydurma: true",
        "[yetki] SessionPerms { view: true, input: true, ",
        "akış 1280x720",
        "ilk kare alındı",
        "bağlantı bitti: Bağlantı kapatıldı",
    };
    std::size_t previous = 0;
    for (const auto& prefix : in_order) {
        const auto at = run.index(prefix);
        ASSERT_NE(at, std::string::npos) << prefix << "\n" << run.text();
        EXPECT_GE(at, previous) << prefix << "\n" << run.text();
        previous = at;
    }
    EXPECT_EQ(previous, run.lines.size() - 1) << run.text();
    EXPECT_NE(run.line("[cihaz] ").find(" · tanınan: false · "), std::string::npos) << run.text();

    // The statistics template, with the moving square giving frames.
    const std::regex stats(R"(^ +\d+\.\d fps +\d+\.\d\d Mbps  rtt +\d+\.\d ms  çözme +\d+\.\d ms  1280x720$)");
    int reports = 0;
    bool frames = false;
    for (const auto& line : run.lines) {
        if (!std::regex_match(line, stats)) continue;
        ++reports;
        frames = frames || !line.starts_with("    0.0 fps");
    }
    EXPECT_GE(reports, 1) << run.text();
    EXPECT_TRUE(frames) << run.text();
    // Closed by the first report two seconds after connecting.
    const auto connected_for = run.stamp("bağlantı bitti: ") - run.stamp("BAĞLANDI: ");
    EXPECT_GE(connected_for, 2000) << run.text();
    EXPECT_LT(connected_for, 6000) << run.text();

    // Each end names the other by the fingerprint it now remembers.
    const std::string host_fp = shown_fingerprint(run);
    EXPECT_EQ(known_fingerprints(viewer_home(0), "Host"), std::vector<std::string>{host_fp});
    const auto viewer_fps = known_fingerprints(host_home_, "Viewer");
    ASSERT_EQ(viewer_fps.size(), 1u);
    // The viewer says goodbye, and its close with "bye" right after does not
    // change how the host's session ended.
    ASSERT_TRUE(host->wait_for_output("[oturum] bitti: bağlantı kapandı\n", 10s)) << host->out();
    EXPECT_NE(host->out().find("[oturum] izleyici-1 bağlandı (doğrudan IP (127.0.0.1:"), std::string::npos)
        << host->out();
    EXPECT_NE(host->out().find(") · cihaz " + viewer_fps[0] + "\n[yetki] SessionPerms { view: true, "),
              std::string::npos)
        << host->out();

    const auto viewer_log = read_json(viewer_home(0) / "oturumlar.json");
    ASSERT_EQ(viewer_log.size(), 1u);
    EXPECT_EQ(viewer_log[0]["rol"], "izleyici");
    EXPECT_EQ(viewer_log[0]["cihaz"], "e2e-host");
    EXPECT_EQ(viewer_log[0]["fp"], host_fp);
    EXPECT_EQ(viewer_log[0]["hedef"], direct_target());
    EXPECT_EQ(viewer_log[0]["yol"], route);
    EXPECT_EQ(viewer_log[0]["sonuc"], "Bağlantı kapatıldı");
    EXPECT_GE(viewer_log[0]["sure"], 2);
    const auto host_log = read_json(host_home_ / "oturumlar.json");
    ASSERT_EQ(host_log.size(), 1u);
    EXPECT_EQ(host_log[0]["rol"], "host");
    EXPECT_EQ(host_log[0]["cihaz"], "izleyici-1");
    EXPECT_EQ(host_log[0]["fp"], viewer_fps[0]);
    EXPECT_EQ(host_log[0]["sonuc"], "bağlantı kapandı");

    for (const auto& home : {viewer_home(0), host_home_}) {
        EXPECT_EQ(slurp(home / "norvale.log").find(password), std::string::npos) << home;
    }
    stop_host(host);
}

TEST_F(E2eSession, WrongPasswordsAreRefusedSlowlyAndEightLockTheHostForEveryViewer) {
    auto host = start_host({"--set-password", std::string(permanent_password)});
    const std::string wrong_text = "bağlantı bitti: Parola hatalı";
    // Eight wrong attempts from two homes; the host counts them together.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const Diagnosis run = connect(attempt % 2, "yanlış");
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.line("bağlantı bitti: "), wrong_text) << attempt << "\n" << run.text();
        EXPECT_EQ(run.index("BAĞLANDI: "), std::string::npos) << run.text();
        if (attempt == 0) {
            EXPECT_GE(run.stamp("bağlantı bitti: ") - run.stamp("Kimlik doğrulanıyor… "), 800) << run.text();
        }
    }
    // Now even the right password is turned away, from either home.
    for (int viewer : {0, 1}) {
        const Diagnosis locked = connect(viewer, std::string(permanent_password));
        EXPECT_EQ(locked.line("bağlantı bitti: "),
                  "bağlantı bitti: Çok fazla hatalı deneme. 5 dakika sonra tekrar deneyin")
            << locked.text();
    }
    EXPECT_EQ(host->out().find("[oturum] "), std::string::npos) << host->out();
    EXPECT_EQ(slurp(host_home_ / "norvale.log").find(permanent_password), std::string::npos);
    stop_host(host);
}

// Another machine opens as many idle password exchanges as the host takes
// (a valid SPAKE2 message, then never a confirmation); the host turns most
// of them away at once, and a viewer connects with its password meanwhile.
TEST_F(E2eSession, IdleExchangesFromOneMachineDoNotKeepAViewerOut) {
    auto host = start_host();
    const std::string password = banner_password(*host);
    constexpr int attempts = 64;
    std::vector<std::string> outcomes;
    std::mutex outcomes_lock;
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});  // ends its tasks before the outcomes go
    std::vector<rt::JoinHandle<void>> attack;
    for (int i = 0; i < attempts; ++i) {
        auto connected = runtime.block_on(testing::ScriptedViewer::connect(port_, "127.0.0.2"));
        ASSERT_TRUE(connected.has_value()) << connected.error().full_text();
        testing::ViewerScript idle;
        idle.password = "tahmin";
        idle.proof = testing::DeviceProofPlan::none;
        idle.confirms = false;
        attack.push_back(rt::spawn(runtime.executor(),
                                   [](testing::ScriptedViewer viewer, testing::ViewerScript script,
                                      std::vector<std::string>& outcomes, std::mutex& lock) -> rt::awaitable<void> {
                                       const testing::HostAnswers answers =
                                           co_await viewer.handshake(std::move(script));
                                       std::lock_guard held(lock);
                                       outcomes.push_back(answers.denied.value_or("no answer"));
                                   }(std::move(*connected), idle, outcomes, outcomes_lock)));
    }
    const auto refused = [&] {
        std::lock_guard held(outcomes_lock);
        return std::ranges::count(outcomes,
                                  "Bu cihaza şu anda çok fazla bağlantı deneniyor; biraz sonra tekrar deneyin");
    };
    EXPECT_TRUE(testing::eventually([&] { return refused() >= attempts * 3 / 4; })) << refused();

    const Diagnosis run = connect(0, password);
    EXPECT_NE(run.index("BAĞLANDI: "), std::string::npos) << run.text();
    for (auto& task : attack) task.abort();
    stop_host(host);
}

TEST_F(E2eSession, AWindowlessHostRefusesApprovalAtOnceOrSaysItTakesPasswordsOnly) {
    auto host = start_host();
    const Diagnosis asked = connect(0, std::nullopt);
    EXPECT_EQ(asked.line("bağlantı bitti: "), "bağlantı bitti: Uzak kullanıcı bağlantıyı reddetti") << asked.text();
    // Refused by the console at once, not after the 60 s nobody answers.
    EXPECT_LT(asked.stamp("bağlantı bitti: "), 10000) << asked.text();
    EXPECT_TRUE(host->wait_for_output("[onay] izleyici-1 bağlanmak istiyor — arayüzsüz modda reddedildi\n", 5s))
        << host->out();
    stop_host(host);

    write_host_settings(R"(, "allow_approval": false)");
    host = start_host();
    const Diagnosis password_only = connect(1, std::nullopt);
    EXPECT_EQ(password_only.line("bağlantı bitti: "), "bağlantı bitti: Bu cihaza yalnızca parola ile bağlanılabilir")
        << password_only.text();
    stop_host(host);
    EXPECT_EQ(host->out().find("[onay] "), std::string::npos) << host->out();
}

TEST_F(E2eSession, OnlyKnownDevicesAdmitsTheViewerItMetBeforeAndNoOther) {
    const std::vector<std::string> set_password{"--set-password", std::string(permanent_password)};
    auto host = start_host(set_password);
    ASSERT_NE(connect(0, std::string(permanent_password)).index("BAĞLANDI: "), std::string::npos);
    stop_host(host);

    write_host_settings(R"(, "only_known_devices": true)");
    host = start_host(set_password);
    const Diagnosis stranger = connect(1, std::string(permanent_password));
    EXPECT_EQ(stranger.line("bağlantı bitti: "),
              "bağlantı bitti: Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir")
        << stranger.text();
    EXPECT_EQ(stranger.index("BAĞLANDI: "), std::string::npos) << stranger.text();
    // The password read from standard input, so that no process list shows it.
    const Diagnosis known = connect(0, "-", "0", {}, std::string(permanent_password) + "\n");
    EXPECT_NE(known.index("BAĞLANDI: "), std::string::npos) << known.text();
    EXPECT_EQ(known.line("bağlantı bitti: "), "bağlantı bitti: Bağlantı kapatıldı") << known.text();
    stop_host(host);
}

TEST_F(E2eSession, AChangedHostKeyIsRefusedThenAcceptedOnceWithTheTestHook) {
    const std::vector<std::string> set_password{"--set-password", std::string(permanent_password)};
    auto host = start_host(set_password);
    const Diagnosis first = connect(0, std::string(permanent_password));
    const std::string old_fp = shown_fingerprint(first);
    ASSERT_FALSE(old_fp.empty()) << first.text();
    stop_host(host);

    // A new key pair, as after a reinstallation or on an impostor.
    std::filesystem::remove(host_home_ / "host.key.der");
    std::filesystem::remove(host_home_ / "host.crt.der");
    host = start_host(set_password);
    const Diagnosis refused = connect(0, std::string(permanent_password));
    const std::string warning = refused.line("[cihaz] UYARI: anahtar değişti! yeni ");
    ASSERT_FALSE(warning.empty()) << refused.text();
    EXPECT_TRUE(warning.ends_with(", kayıtlı " + old_fp)) << warning;
    EXPECT_EQ(refused.line("bağlantı bitti: "),
              "bağlantı bitti: DİKKAT: Bu kimlik daha önce başka bir cihaz anahtarıyla görüldü. Bağlantı engellendi.")
        << refused.text();
    EXPECT_EQ(refused.index("BAĞLANDI: "), std::string::npos) << refused.text();
    EXPECT_EQ(known_fingerprints(viewer_home(0), "Host"), std::vector<std::string>{old_fp});

    const Diagnosis trusted = connect(0, std::string(permanent_password), "0", {{"NORVALE_TEST_YENI_CIHAZ", ""}});
    const std::string new_fp = shown_fingerprint(trusted);
    EXPECT_NE(new_fp, old_fp);
    EXPECT_NE(trusted.line("[cihaz] ").find(" · tanınan: false · "), std::string::npos) << trusted.text();
    EXPECT_NE(trusted.index("BAĞLANDI: "), std::string::npos) << trusted.text();
    EXPECT_EQ(known_fingerprints(viewer_home(0), "Host"), std::vector<std::string>{new_fp});

    // Without the hook the new key is now the known one.
    const Diagnosis again = connect(0, std::string(permanent_password));
    EXPECT_EQ(shown_fingerprint(again), new_fp);
    EXPECT_NE(again.line("[cihaz] ").find(" · tanınan: true · "), std::string::npos) << again.text();
    stop_host(host);
}

}  // namespace
}  // namespace norvale::e2e
