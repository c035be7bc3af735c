// The institution's deployment file through the built program, each run in
// its own data directory: the silent deployment, the start-up application
// once per content, and the file beside the executable with its trust rule.
#include <sodium.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using testing::EnvChange;
using testing::ProgramResult;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The first 16 lower-case hexadecimal digits of the SHA-256 of `bytes`.
std::string digest16(const std::string& bytes) {
    EXPECT_GE(sodium_init(), 0);
    std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
    crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string hex;
    for (std::size_t i = 0; i < 8; ++i) hex += fmt::format("{:02x}", hash[i]);
    return hex;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class Deployment : public ::testing::Test {
protected:
    ProgramResult run(std::vector<std::string> args, const std::optional<fs::path>& chosen = std::nullopt,
                      const fs::path& program = NORVALE_EXE) const {
        std::vector<EnvChange> env{{"NORVALE_HOME", home_.string()},
                                   {"COMPUTERNAME", "PC07"},
                                   {"NORVALE_LOG", std::nullopt},
                                   {"NORVALE_KURULUM", chosen ? std::optional(chosen->string()) : std::nullopt},
                                   // The fatal report's box then goes to standard error.
                                   {"DISPLAY", std::nullopt}};
        return testing::run_program(program, std::move(args), std::move(env));
    }
    std::string log() const { return slurp(home_ / "norvale.log"); }
    nlohmann::json settings() const { return nlohmann::json::parse(slurp(home_ / "config.json")); }

    // A copy of the program in a folder of its own: the running executable's
    // folder is found with links resolved, so a link would lead back here.
    fs::path copy_of_program() const {
        const auto folder = root_.path() / "program";
        fs::create_directories(folder);
        fs::copy_file(NORVALE_EXE, folder / "norvale", fs::copy_options::overwrite_existing);
        return folder / "norvale";
    }

    testing::TempDir root_{"norvale-kurulum"};
    fs::path home_ = root_.path() / "home";
};

TEST_F(Deployment, SilentDeploymentPrintsItsLinesAndStoresTheDigestOfWhatItApplied) {
    const auto file = root_.path() / "kurum.json";
    const std::string text = R"({
  "_aciklama": "Bilgi İşlem, 2026",
  "sunucu": "rv.kurum.example:24316",
  "sunucu_anahtari": "gizli-anahtar",
  "parola": "kurum-parolasi",
  "cihaz_adi": "Lab-{makine}",
  "dil": "en",
  "izinler_gozetimsiz": false,
  "dogrudan_port": 24400
}
)";
    put(file, text);
    const auto result = run({"--sessiz-kurulum", file.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Kurum ayarları uygulandı: " + file.string() +
                              "\n"
                              "  · sunucu: rv.kurum.example:24316\n"
                              "  · sunucu erişim anahtarı ayarlandı\n"
                              "  · kalıcı parola ayarlandı\n"
                              "  · cihaz adı: Lab-PC07\n"
                              "  · arayüz dili: English\n"
                              "  · gözetimsiz erişim izinleri: yalnız izleme\n"
                              "  · doğrudan bağlantı portu: 24400\n");
    const auto saved = settings();
    EXPECT_EQ(saved["deployment_hash"], digest16(text));
    EXPECT_EQ(saved["server"], "rv.kurum.example:24316");
    EXPECT_EQ(saved["server_key"], "gizli-anahtar");
    EXPECT_EQ(saved["display_name"], "Lab-PC07");
    EXPECT_EQ(saved["language"], "en");
    EXPECT_EQ(saved["direct_port"], 24400);
    EXPECT_EQ(saved["permanent_password_key"].get<std::string>().size(), 64u);
    EXPECT_EQ(slurp(home_ / "config.json").find("kurum-parolasi"), std::string::npos);

    // The next start finds the same content already applied.
    EXPECT_EQ(run({"--hizmet-durum"}, file).status, 0);
    EXPECT_EQ(log().find("uygulandı"), std::string::npos) << log();
    for (const std::string secret : {"gizli-anahtar", "kurum-parolasi"}) {
        EXPECT_EQ(log().find(secret), std::string::npos) << secret;
    }
}

TEST_F(Deployment, FileThatCannotBeReadOrIsInvalidChangesNothing) {
    ASSERT_EQ(run({"--print-id"}).status, 0);
    const std::string before = slurp(home_ / "config.json");
    const auto invalid = root_.path() / "bozuk.json";
    put(invalid, R"({"sunucu": "x.example", "dogrudan_port": 70000})");
    const auto folder = root_.path() / "klasor.json";
    fs::create_directories(folder);
    struct Case {
        fs::path file;
        std::string error;
    };
    const Case cases[] = {
        {invalid, invalid.string() + " geçerli bir kurulum dosyası değil: dogrudan_port: integer out of range "
                                     "0..65535 near line 1, column 48"},
        {folder, folder.string() + " okunamadı: Is a directory"},
    };
    for (const auto& c : cases) {
        const auto result = run({"--sessiz-kurulum", c.file.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Norvale başlatılamadı:\n\n" + c.error + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(slurp(home_ / "config.json"), before) << c.file;
    }
}

TEST_F(Deployment, StartUpAppliesTheChosenFileOncePerContent) {
    const auto file = root_.path() / "kurum.json";
    put(file, "{}");
    const std::string applied = "kurum kurulum dosyası uygulandı: " + file.string() + " (0 ayar)\n";
    EXPECT_EQ(run({"--hizmet-durum"}, file).status, 0);
    EXPECT_EQ(run({"--hizmet-durum"}, file).status, 0);
    EXPECT_EQ(occurrences(log(), applied), 1u) << log();
    EXPECT_EQ(occurrences(log(), "kurum kurulum dosyası: " + file.string() + " (0 ayar)\n"), 1u) << log();
    EXPECT_EQ(settings()["deployment_hash"], digest16("{}"));

    put(file, "{} ");
    EXPECT_EQ(run({"--hizmet-durum"}, file).status, 0);
    EXPECT_EQ(occurrences(log(), applied), 2u) << log();
}

TEST_F(Deployment, FileBesideTheProgramCountsOnlyWhenNobodyElseCouldHaveWrittenIt) {
    const auto program = copy_of_program();
    const auto beside = program.parent_path() / "norvale-kurulum.json";
    put(beside, R"({"dogrudan_port": 24555})");
    fs::permissions(beside, fs::perms(0644));
    // A chosen file that does not exist leads on to the one beside the program.
    const auto missing = root_.path() / "yok.json";
    EXPECT_EQ(run({"--hizmet-durum"}, missing, program).status, 0);
    EXPECT_NE(log().find("kurum kurulum dosyası uygulandı: " + beside.string() + " (1 ayar)\n"), std::string::npos)
        << log();
    EXPECT_EQ(settings()["direct_port"], 24555);

    fs::remove_all(home_);
    fs::permissions(beside, fs::perms(0664));
    EXPECT_EQ(run({"--hizmet-durum"}, std::nullopt, program).status, 0);
    EXPECT_NE(log().find(" WARN norvale_core::dagitim: kurulum dosyası güvenilir değil, yok sayıldı (" +
                         beside.string() + "): " + beside.string()),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("uygulandı"), std::string::npos) << log();
    EXPECT_EQ(settings()["deployment_hash"], "");
}

TEST_F(Deployment, SilentDeploymentThatCannotInstallTheServiceEndsInTheFatalReport) {
    // The copy has no service helper beside it, so no elevation is asked for.
    const auto program = copy_of_program();
    const auto file = root_.path() / "kurum.json";
    put(file, R"({"hizmet_kur": true, "kurum_destegi": true})");
    const auto result = run({"--sessiz-kurulum", file.string()}, std::nullopt, program);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Kurum ayarları uygulandı: " + file.string() + "\n  · kurum desteği: açık\n");
    EXPECT_TRUE(result.err.starts_with("Hizmet kurulamadı: norvale-hizmet.exe bulunamadı; Norvale'ı yeniden kurun\n"))
        << result.err;
    EXPECT_EQ(settings()["allow_org_support"], true) << "the settings were saved before";
}

}  // namespace
}  // namespace norvale
