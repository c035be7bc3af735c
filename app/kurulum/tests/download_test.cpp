// The download thread's body against a real local HTTPS server, beside a
// small executable in a temporary folder: each manifest and package ends in
// its one final status, and only a verified package replaces the executable.
#include "app/kurulum/download.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/kurulum/beside.hpp"
#include "app/kurulum/status_text.hpp"
#include "tests/support/children.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::kurulum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvale::testing::Answer;
using norvale::testing::TestWebServer;
using update::UpdateStatus;

std::string sha256_hex(const std::string& bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string entry(const std::string& ad, std::uint64_t boyut, const std::string& sha256) {
    return R"({"ad":")" + ad + R"(","boyut":)" + std::to_string(boyut) + R"(,"sha256":")" + sha256 + R"("})";
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sodium_init() < 0, false);
        std::ofstream(exe) << "eski";
        fs::permissions(exe, fs::perms(0755));
    }

    DownloadRequest request(const std::string& version = "0.4") {
        return {.version = version,
                .update_address = server.https_url("/norvale/indir/surum.json"),
                .package = "Norvale.exe",
                .executable = exe,
                .agent = {"Norvale/0.3.1", server.ca_bundle()},
                .on_change = [this] { ++changes; }};
    }
    // The package served beside the manifest, and the manifest naming it.
    void serve(const std::string& surum, const std::string& entries, Answer package = {}) {
        server.serve("/norvale/indir/surum.json",
                     {.body = R"({"surum":")" + surum + R"(","dosyalar":[)" + entries + "]}"});
        if (package.body.empty()) package.body = content;
        server.serve("/norvale/indir/Norvale.exe", std::move(package));
    }
    UpdateStatus run(const DownloadRequest& r) {
        update::set_update_status(update::Downloading{r.version, 0, 0}, {});
        download_update(r);
        return update::update_status();
    }

    TestWebServer server;
    testing::TempDir dir{"download"};
    fs::path exe = dir.path() / "norvale";
    std::string content = std::string(5000, 'N') + "yeni";
    int changes = 0;
};

TEST_F(DownloadTest, AVerifiedPackageReplacesTheExecutable) {
    serve(" v0.4", entry("Norvale.exe", content.size(), sha256_hex(content)));
    const auto status = run(request("0.4 "));
    ASSERT_EQ(status, UpdateStatus(update::Installed{"0.4 "}));
    EXPECT_EQ(update_status_text(status), "Sürüm 0.4  kuruldu. Yeniden başlatınca açılır.");
    EXPECT_EQ(read_whole(exe), content);
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(read_whole(previous_file(exe)), "eski");
    EXPECT_FALSE(fs::exists(update_file(exe)));
    EXPECT_EQ(changes, 2) << "Installing and Installed; a quick download shows no progress";
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].path, "/norvale/indir/Norvale.exe");
    EXPECT_EQ(seen[1].headers.at("user-agent"), "Norvale/0.3.1");
}

struct FailureCase {
    std::string name;
    std::string surum;
    std::string entries;
    Answer package;
    std::string message;
};

TEST_F(DownloadTest, EachFailureEndsInstallFailedAndLeavesTheExecutable) {
    const auto n = content.size();
    const auto good = sha256_hex(content);
    const std::vector<FailureCase> cases = {
        {"version changed", "0.5", entry("Norvale.exe", n, good), {}, "sunucudaki sürüm değişti (0.5)"},
        {"name differs in case", "0.4", entry("norvale.exe", n, good), {}, "Norvale.exe sürüm bilgisinde yok"},
        {"no entries", "0.4", "", {}, "Norvale.exe sürüm bilgisinde yok"},
        {"invalid entry", "0.4", entry("Norvale.exe", 0, good), {}, "sürüm bilgisi geçersiz"},
        {"10 bytes short",
         "0.4",
         entry("Norvale.exe", n, good),
         {.body = content.substr(10)},
         "eksik indirme (" + std::to_string(n - 10) + " / " + std::to_string(n) + " bayt)"},
        {"10 bytes long",
         "0.4",
         entry("Norvale.exe", n, good),
         {.body = content + "0123456789"},
         "eksik indirme (" + std::to_string(n + 1) + " / " + std::to_string(n) + " bayt)"},
        {"other content",
         "0.4",
         entry("Norvale.exe", n, sha256_hex(std::string(n, 'x'))),
         {},
         "paket özeti tutmuyor; güncelleme kurulmadı"},
        {"package missing", "0.4", entry("Norvale.exe", n, good), {.status = 404}, "sunucu 404 durumuyla yanıt verdi"},
    };
    for (const auto& c : cases) {
        serve(c.surum, c.entries, c.package);
        const auto status = run(request());
        EXPECT_EQ(status, UpdateStatus(update::InstallFailed{c.message})) << c.name;
        EXPECT_EQ(read_whole(exe), "eski") << c.name;
        EXPECT_FALSE(fs::exists(update_file(exe))) << c.name;
    }
}

TEST_F(DownloadTest, ManifestsThatDoNotReadFail) {
    server.serve("/norvale/indir/surum.json", {.body = R"({"surum":"0.4"})"});
    const auto no_files = run(request());
    ASSERT_TRUE(std::holds_alternative<update::InstallFailed>(no_files));
    EXPECT_NE(std::get<update::InstallFailed>(no_files).message.find("missing field `dosyalar`"), std::string::npos);

    const auto n = content.size();
    serve("0.4", entry("Norvale.exe", n, sha256_hex(content)) + "," + entry("Norvale.exe", n, "x"));
    EXPECT_TRUE(std::holds_alternative<update::Installed>(run(request()))) << "the first entry of the name counts";
}

TEST_F(DownloadTest, PlainHttpIsRefusedForManifestAndPackage) {
    const auto n = content.size();
    serve("0.4", entry("Norvale.exe", n, sha256_hex(content)),
          {.status = 302, .location = server.http_url("/norvale/indir/Norvale.exe")});
    EXPECT_TRUE(std::holds_alternative<update::InstallFailed>(run(request())));
    server.serve("/norvale/indir/surum.json",
                 {.status = 302, .location = server.http_url("/norvale/indir/surum.json")});
    EXPECT_TRUE(std::holds_alternative<update::InstallFailed>(run(request())));
    for (const auto& seen : server.requests()) EXPECT_EQ(seen.scheme, "https") << seen.path;
    EXPECT_EQ(read_whole(exe), "eski");
}

TEST_F(DownloadTest, NoPackageForThisSystemAsksForAManualUpdate) {
    auto r = request();
    r.package = package_for_this_system();
    ASSERT_FALSE(r.package.has_value()) << "no package is published for this system";
    EXPECT_EQ(run(r), UpdateStatus(update::AutoUpdateFailed{"Bu işletim sistemi için paket yok"}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, ProgressComesAtMostEvery250Milliseconds) {
    const std::string slow(64 * 1024, 's');
    server.serve("/p", {.body = slow, .chunk = 8 * 1024, .pause = 100ms});
    std::vector<std::chrono::steady_clock::time_point> at;
    std::vector<UpdateStatus> seen;
    const Progress progress{"0.4", [&] {
                                at.push_back(std::chrono::steady_clock::now());
                                seen.push_back(update::update_status());
                            }};
    const Paket paket{server.https_url("/p"), slow.size(), sha256_hex(slow)};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(paketi_indir(request().agent, paket, dir.path() / "p", progress).has_value());
    ASSERT_FALSE(at.empty());
    EXPECT_GT(at.front() - start, 250ms);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i] - at[i - 1], 250ms);
    for (const auto& s : seen) {
        const auto& d = std::get<update::Downloading>(s);
        EXPECT_EQ(d.total_bytes, slow.size());
        EXPECT_GT(d.received_bytes, 0U);
    }
    EXPECT_EQ(read_whole(dir.path() / "p"), slow);
}

TEST_F(DownloadTest, AThreadThatCannotStartLeavesNoEndlessDownload) {
    norvale::testing::run_in_children(1, [&](int) {
        if (!norvale::testing::refuse_new_threads()) return 2;
        update::set_update_status(update::Downloading{"0.4", 0, 0}, {});
        start_download(request());
        const auto status = update::update_status();
        const auto* failed = std::get_if<update::InstallFailed>(&status);
        return failed != nullptr && failed->message.starts_with("güncelleme başlatılamadı") && changes == 1 ? 0 : 3;
    });
}

TEST(DosyaGecerli, DigestFormAndSizeRange) {
    const std::string digest(64, 'a');
    const std::vector<std::pair<update::Dosya, bool>> cases = {
        {{"a", 1, digest}, true},
        {{"a", 1, std::string(64, 'F')}, true},
        {{"a", 1, std::string(63, 'a')}, false},
        {{"a", 1, std::string(65, 'a')}, false},
        {{"a", 1, std::string(63, 'a') + "g"}, false},
        {{"a", 0, digest}, false},
        {{"a", 2'000'000'000, digest}, true},
        {{"a", 2'000'000'001, digest}, false},
    };
    for (const auto& [dosya, valid] : cases)
        EXPECT_EQ(dosya_gecerli(dosya), valid) << dosya.sha256 << " " << dosya.boyut;
}

TEST(PackageAddress, BesideTheManifest) {
    EXPECT_EQ(package_address("https://x/norvale/indir/surum.json", "Norvale.exe"),
              "https://x/norvale/indir/Norvale.exe");
    EXPECT_EQ(package_address("surum.json", "Norvale.exe"), "surum.json/Norvale.exe");
}

// Root writes anywhere, so the folder is refused to an unprivileged user.
class UnwritableFolderTest : public DownloadTest {};

TEST_F(UnwritableFolderTest, EndsInAManualUpdateWithNothingChanged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The other user reads the authority, enters the folders, and may only
    // add files (sticky) where the executable lies, which it does not own.
    const auto ca = dir.path() / "ca.pem";
    fs::copy_file(server.ca_bundle(), ca);
    fs::permissions(dir.path(), fs::perms(0755));
    const auto sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms(01777));
    std::ofstream(sticky / "norvale") << "eski";
    serve("0.4", entry("Norvale.exe", content.size(), sha256_hex(content)));
    auto cannot_create = request();
    cannot_create.agent.ca_bundle = ca;
    auto cannot_move = cannot_create;
    cannot_move.executable = sticky / "norvale";
    norvale::testing::run_in_children(1, [&](int) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        const UpdateStatus expected = update::AutoUpdateFailed{"Uygulamanın bulunduğu klasöre yazma izni yok"};
        if (run(cannot_create) != expected) return 3;
        if (run(cannot_move) != expected) return 4;
        return update_status_text(expected) ==
                       "Otomatik güncelleme yapılamadı: Uygulamanın bulunduğu klasöre yazma izni yok. İndirme "
                       "sayfasından güncelleyin."
                   ? 0
                   : 5;
    });
    EXPECT_EQ(read_whole(exe), "eski");
    EXPECT_EQ(read_whole(sticky / "norvale"), "eski");
    EXPECT_FALSE(fs::exists(update_file(sticky / "norvale")));
}

}  // namespace
}  // namespace norvale::kurulum
