// The deployment file on disk: which places count and are trusted, and the
// start-up application once per content.
#include "core/dagitim/dosya.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/config/settings_file.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::dagitim {
namespace {

constexpr uid_t user = 1000;

TEST(DagitimTrust, OnlyRootOrTheRunningUserMayHaveWrittenIt) {
    struct Case {
        Ownership ownership;
        bool trusted;
    };
    const Case cases[] = {
        {{0, S_IFREG | 0644}, true},     {{user, S_IFREG | 0600}, true},
        {{user, S_IFDIR | 0755}, true},  {{0, S_IFDIR | 01777}, false},  // a shared folder such as /tmp
        {{user, S_IFREG | 0664}, false}, {{user, S_IFREG | 0646}, false},
        {{1001, S_IFREG | 0644}, false}, {{1001, S_IFREG | 0400}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(only_trusted_can_write(c.ownership, user), c.trusted) << c.ownership.owner << " " << c.ownership.mode;
    }
}

class DagitimFile : public norvale::testing::TempHome {
protected:
    // A folder of its own below the test's root, mode 0755.
    std::filesystem::path folder(const std::string& name) {
        const auto path = temp_root / name;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }
    std::filesystem::path deployment(const std::filesystem::path& in, const std::string& text = "{}") {
        const auto path = in / dagitim_dosyasi_adi;
        put(path, text);
        std::filesystem::permissions(path, std::filesystem::perms(0644));
        return path;
    }
    std::string log_text() const { return slurp(temp_root / "norvale.log"); }
};

TEST_F(DagitimFile, FirstPlaceThatHoldsATrustedFileWins) {
    ASSERT_TRUE(log::open_file(temp_root / "norvale.log", UINTMAX_MAX));
    const auto beside = folder("beside");
    const auto shared = folder("shared");
    const auto shared_file = deployment(shared);
    const auto chosen = deployment(folder("chosen"));

    // The chosen file first; one that is missing or a folder is passed over silently.
    EXPECT_EQ(dagitim_dosyasini_bul({chosen, {beside, shared}}), chosen);
    EXPECT_EQ(dagitim_dosyasini_bul({temp_root / "yok.json", {beside, shared}}), shared_file);
    EXPECT_EQ(dagitim_dosyasini_bul({temp_root, {beside, shared}}), shared_file);
    std::filesystem::create_directory(beside / dagitim_dosyasi_adi);
    EXPECT_EQ(dagitim_dosyasini_bul({std::nullopt, {beside, shared}}), shared_file);
    std::filesystem::remove(beside / dagitim_dosyasi_adi);
    EXPECT_EQ(dagitim_dosyasini_bul({std::nullopt, {beside}}), std::nullopt);
    EXPECT_EQ(log_text(), "") << "nothing untrusted was met";

    // The chosen file is the user's own: taken even when others could write it.
    std::filesystem::permissions(chosen, std::filesystem::perms(0666));
    EXPECT_EQ(dagitim_dosyasini_bul({chosen, {}}), chosen);

    // In a fixed place a file, its folder, or where a link leads it that
    // others could write is passed over with a warning.
    const auto writable = folder("writable");
    const auto planted = deployment(writable);
    std::filesystem::permissions(writable, std::filesystem::perms(0777));
    std::filesystem::permissions(planted, std::filesystem::perms(0644));
    std::filesystem::create_symlink(planted, beside / dagitim_dosyasi_adi);
    struct Case {
        std::string what;
        std::function<void()> make_unsafe;
        std::filesystem::path named;  // the path the warning names as unsafe
    };
    const Case cases[] = {
        {"a link into a folder others can write", [] {}, writable},
        {"a group-writable file",
         [&] {
             std::filesystem::remove(beside / dagitim_dosyasi_adi);
             deployment(beside);
             std::filesystem::permissions(beside / dagitim_dosyasi_adi, std::filesystem::perms(0664));
         },
         beside / dagitim_dosyasi_adi},
        {"a folder others can write",
         [&] {
             std::filesystem::permissions(beside / dagitim_dosyasi_adi, std::filesystem::perms(0644));
             std::filesystem::permissions(beside, std::filesystem::perms(0757));
         },
         beside},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(log::open_file(temp_root / "norvale.log", 0));  // emptied
        c.make_unsafe();
        EXPECT_EQ(dagitim_dosyasini_bul({std::nullopt, {beside, shared}}), shared_file) << c.what;
        const auto log = log_text();
        EXPECT_NE(log.find(" WARN norvale_core::dagitim: kurulum dosyası güvenilir değil, yok sayıldı (" +
                           (beside / dagitim_dosyasi_adi).string() + "): " + c.named.string() +
                           " yalnız root'a ya da bu kullanıcıya ait olmalı, grup ve diğerleri yazamamalı\n"),
                  std::string::npos)
            << c.what << "\n"
            << log;
    }
    std::filesystem::permissions(beside, std::filesystem::perms(0755));
    EXPECT_EQ(dagitim_dosyasini_bul({std::nullopt, {beside, shared}}), beside / dagitim_dosyasi_adi);
}

TEST_F(DagitimFile, StartUpAppliesEachContentOnceAndAnInvalidOneNever) {
    ASSERT_TRUE(log::open_file(temp_root / "norvale.log", UINTMAX_MAX));
    const auto file = deployment(folder("chosen"), R"({"dogrudan_port": 70000})");
    ::setenv(std::string(dagitim_yolu_degiskeni).c_str(), file.c_str(), 1);
    config::Config settings = config::default_config();
    const config::Config before = settings;

    EXPECT_FALSE(dagitim_dosyasini_uygula(home_dir, settings).has_value());
    EXPECT_EQ(settings, before) << "nothing applied, no digest stored";
    EXPECT_NE(log_text().find(" WARN norvale_core::dagitim: kurulum dosyası okunamadı (" + file.string() +
                              "): dogrudan_port: integer out of range 0..65535 near line 1, column 25\n"),
              std::string::npos)
        << log_text();

    put(file, R"({"dogrudan_port": 7000, "hizmet_kur": true})");
    const auto applied = dagitim_dosyasini_uygula(home_dir, settings);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->yol, file);
    EXPECT_EQ(applied->satirlar, std::vector<std::string>{"doğrudan bağlantı portu: 7000"});
    EXPECT_TRUE(applied->hizmet_kur);
    EXPECT_EQ(settings.direct_port, 7000);
    EXPECT_EQ(settings.deployment_hash, dagitim_ozeti(slurp(file)));
    EXPECT_EQ(config::load_config(home_dir)->deployment_hash, settings.deployment_hash) << "saved";

    settings.direct_port = 1;  // the user's own change stays while the file is unchanged
    EXPECT_FALSE(dagitim_dosyasini_uygula(home_dir, settings).has_value());
    EXPECT_EQ(settings.direct_port, 1);
    const auto log = log_text();
    const std::string applied_line =
        " INFO norvale_core::dagitim: kurum kurulum dosyası uygulandı: " + file.string() + " (1 ayar)\n";
    EXPECT_NE(log.find(applied_line), std::string::npos) << log;
    EXPECT_EQ(log.find(applied_line, log.find(applied_line) + 1), std::string::npos) << log;

    // A save that fails is not reported: the settings in memory keep the change.
    put(temp_root / "dosya", "");
    put(file, "{\"dogrudan_port\": 7001}\n");
    const auto unsaved = dagitim_dosyasini_uygula(config::DataDir(temp_root / "dosya" / "home"), settings);
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_FALSE(unsaved->hizmet_kur);
    EXPECT_EQ(settings.direct_port, 7001);
    ::unsetenv(std::string(dagitim_yolu_degiskeni).c_str());
}

}  // namespace
}  // namespace norvale::dagitim
