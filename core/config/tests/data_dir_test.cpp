#include "core/config/data_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::config {
namespace {

namespace fs = std::filesystem;

class DataDir : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        ::unsetenv("NORVALE_HOME");
        ::setenv("XDG_CONFIG_HOME", (temp_root / "roaming").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp_root / "local").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        TempHome::TearDown();
    }
    fs::path fresh() const { return temp_root / "roaming" / "Norvale" / "Norvale" / "config"; }
    fs::path older() const { return temp_root / "roaming" / "Quendal" / "Quendal" / "config"; }
};

TEST_F(DataDir, EnvironmentVariablesComeFirst) {
    ::setenv("NORVALE_HOME", "/n", 1);
    ::setenv("QUENDAL_HOME", "/q", 1);
    EXPECT_EQ(data_dir().path(), fs::path("/n"));
    ::setenv("NORVALE_HOME", "/bad\xff", 1);
    EXPECT_EQ(data_dir().path(), fs::path("/q"));
    ::unsetenv("QUENDAL_HOME");
    EXPECT_EQ(data_dir().path(), fresh());
    ::setenv("NORVALE_HOME", "", 1);
    EXPECT_EQ(data_dir().path(), fs::path(""));
}

TEST_F(DataDir, WithoutAKnownFolderTheRelativeFallback) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_dir().path(), fs::path(".norvale"));
    if (home) ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(DataDir, OlderInstallationIsCopiedOnce) {
    put(older() / "config.json", "{\"id\": \"123456789\"}");
    put(older() / "device.key", "key");
    put(older() / "oturumlar.json", "[]");
    put(older() / "alt" / "inner.txt", "no");
    const auto log_path = temp_root / "norvale.log";
    ASSERT_TRUE(log::open_file(log_path, UINTMAX_MAX));

    EXPECT_EQ(data_dir().path(), fresh());
    EXPECT_EQ(slurp(fresh() / "config.json"), "{\"id\": \"123456789\"}");
    EXPECT_EQ(slurp(fresh() / "device.key"), "key");
    EXPECT_EQ(slurp(fresh() / "oturumlar.json"), "[]");
    EXPECT_FALSE(fs::exists(fresh() / "alt"));
    EXPECT_TRUE(fs::exists(older() / "config.json"));  // the older folder stays
    EXPECT_EQ((fs::status(fresh() / "device.key").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    put(older() / "device.key", "changed");
    EXPECT_EQ(data_dir().path(), fresh());
    EXPECT_EQ(slurp(fresh() / "device.key"), "key");
    const std::string lines = slurp(log_path);
    EXPECT_THAT(lines, ::testing::HasSubstr("eski Quendal yapılandırması " + older().string() + " → " +
                                            fresh().string() + " taşındı"));
    EXPECT_EQ(lines.find("taşındı"), lines.rfind("taşındı"));  // one line only
}

TEST_F(DataDir, NoMoveWithoutOlderSettingsOrWithAnOverride) {
    put(older() / "device.key", "key");
    EXPECT_EQ(data_dir().path(), fresh());
    EXPECT_FALSE(fs::exists(fresh()));
    put(older() / "config.json", "{}");
    ::setenv("NORVALE_HOME", (temp_root / "elsewhere").c_str(), 1);
    data_dir();
    EXPECT_FALSE(fs::exists(fresh()));
    EXPECT_FALSE(fs::exists(temp_root / "elsewhere"));
}

}  // namespace
}  // namespace norvale::config
