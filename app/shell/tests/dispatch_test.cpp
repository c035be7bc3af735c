// The run step: the settings it prepares, the password line it reads, the
// deployment file's service install at start-up, and which role wins when
// the real executable is given several.
#include "app/shell/dispatch.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/shell/tests/window_env.hpp"
#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "core/dagitim/dosya.hpp"
#include "core/platform/system.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

TEST(SettingsSteps, BrandValuesReplaceTheServerAndAreMarkedApplied) {
    brand::Brand brand;
    brand.default_server = "sunucu.example";
    brand.default_server_key = "anahtar";
    brand.default_server_fingerprint = "ab";
    config::Config typed;
    typed.server = "benim.example";
    typed.server_key = "anahtar";
    typed.server_fingerprint = "ab";
    typed.brand_defaults_applied = true;
    EXPECT_TRUE(apply_brand_defaults(typed, brand));
    EXPECT_EQ(typed.server, "sunucu.example");
    EXPECT_TRUE(typed.brand_defaults_applied);
    EXPECT_FALSE(apply_brand_defaults(typed, brand)) << "nothing left to change";

    config::Config unmarked = typed;
    unmarked.brand_defaults_applied = false;
    EXPECT_TRUE(apply_brand_defaults(unmarked, brand));
    EXPECT_TRUE(unmarked.brand_defaults_applied);

    // Without a server of the brand's own, the user's server stays.
    const brand::Brand no_server;
    config::Config own = typed;
    own.server = "benim.example";
    EXPECT_FALSE(apply_brand_defaults(own, no_server));
    EXPECT_EQ(own.server, "benim.example");
}

TEST(SettingsSteps, SetPasswordStoresTheDigestOrClears) {
    struct Case {
        std::optional<std::string> value;
        bool given;
        std::string stored;
    };
    for (const auto& c :
         {Case{std::nullopt, false, "onceki"}, Case{"", true, ""}, Case{"   ", true, config::password_key("")},
          Case{" gizli ", true, config::password_key("gizli")}}) {
        config::Config settings;
        settings.permanent_password_key = "onceki";
        EXPECT_EQ(apply_set_password(settings, c.value), c.given);
        EXPECT_EQ(settings.permanent_password_key, c.stored) << c.value.value_or("(none)");
    }
    EXPECT_FALSE(config::password_key("").empty());
}

TEST(PasswordLine, OneLineIsReadAndTrimmed) {
    struct Case {
        std::string input;
        std::optional<std::string> password;
        std::string left;  // what stays unread
    };
    for (const auto& c :
         {Case{"gizli\n", "gizli", ""}, Case{"  a b \t\r\nikinci\n", "a b", "ikinci\n"},
          Case{"\u3000gizli\u00a0", "gizli", ""}, Case{"", std::nullopt, ""}, Case{" \t \n", std::nullopt, ""}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        const auto line = read_password_line(fds[0]);
        ASSERT_TRUE(line.has_value()) << c.input;
        EXPECT_EQ(*line, c.password) << c.input;
        std::string left(64, '\0');
        const ssize_t n = ::read(fds[0], left.data(), left.size());
        left.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        EXPECT_EQ(left, c.left);
        ::close(fds[0]);
    }
}

class DispatchTest : public norvale::testing::TempHome {};

// `out` with the first "[   12 ms]" written as "[{ms}]".
std::string without_stamp(std::string out) {
    const auto open = out.find('[');
    const auto close = out.find(" ms]", open);
    if (open == std::string::npos || close == std::string::npos) return out;
    return out.replace(open + 1, close + 2 - open, "{ms}");
}

TEST_F(DispatchTest, TheFirstRoleInTheFixedOrderIsTheOnlyOneThatRuns) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // "{config}" stands for the path of config.json, "{ms}" for a time stamp
        bool window = false;
    };
    const norvale::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const std::vector<Case> cases{
        // The overlay ends with its input, which is empty here.
        {{"--dosya-uyari", "--print-id", "--headless"}, 0, "", true},
        {{"--parola-ozeti", "", "--print-id"}, 0, config::password_key("") + "\n"},
        // The viewer window prints nothing; nothing listens on port 1.
        {{"--connect", "127.0.0.1:1", "--test-connect", "5.6.7.8", "--headless"}, 0, "", true},
        // With no server an ID target ends before any traffic.
        {{"--test-connect", "123456789", "--headless", "--password", "-"},
         0,
         "[{ms}] bağlantı bitti: ID ile bağlanmak için Ayarlar'dan sunucu adresi girin (ya da doğrudan IP "
         "kullanın)\n"},
        {{"--sessiz-kurulum", "k.json", "--hizmet-kur"}, 1, ""},
        {{"--set-password", "", "--connect="}, 0, "Yapılandırma kaydedildi: {config}\n", true},
    };
    for (const auto& c : cases) {
        // A window paints once on the private display; without a display
        // the fatal report's box goes to standard error.
        const auto env = c.window ? one_frame_window(temp_root)
                                  : std::vector<norvale::testing::EnvChange>{{"DISPLAY", std::nullopt}};
        const auto result = norvale::testing::run_program(NORVALE_EXE, c.args, env);
        std::string out = c.out;
        if (const auto at = out.find("{config}"); at != std::string::npos) {
            out.replace(at, 8, (home_path / "config.json").string());
        }
        EXPECT_EQ(result.status, c.status) << c.args[0] << result.err;
        EXPECT_EQ(without_stamp(result.out), out) << c.args[0];
    }
    // The overlay came first and read no settings: only the later runs made them.
    const auto overlay_only = temp_root / "yalniz";
    ::setenv("NORVALE_HOME", overlay_only.c_str(), 1);
    EXPECT_EQ(
        norvale::testing::run_program(NORVALE_EXE, {"--dosya-uyari", "--print-id"}, one_frame_window(temp_root)).status,
        0);
    EXPECT_FALSE(std::filesystem::exists(overlay_only / "config.json"));
}

TEST_F(DispatchTest, PrintIdSavesNewSettingsAndSetPasswordPrintsTheSavedPath) {
    const auto first = norvale::testing::run_program(NORVALE_EXE, {"--set-password", "gizli", "--print-id"});
    EXPECT_EQ(first.status, 0);
    const auto saved = slurp(home_path / "config.json");
    EXPECT_NE(saved.find(config::password_key("gizli")), std::string::npos);
    EXPECT_NE(saved.find("\"brand_defaults_applied\": true"), std::string::npos);
    const auto again = norvale::testing::run_program(NORVALE_EXE, {"--print-id"});
    EXPECT_EQ(first.out, "Yapılandırma kaydedildi: " + (home_path / "config.json").string() + "\n" + again.out);
    EXPECT_EQ(again.out.size(), std::string("123 456 789\n").size());
    EXPECT_EQ(slurp(home_path / "norvale.log").find("gizli"), std::string::npos);
}

TEST_F(DispatchTest, TestConnectPrintsAPasswordItCannotReadAndEndsWithSuccess) {
    const auto result = norvale::testing::run_program(
        NORVALE_EXE, {"--test-connect", "127.0.0.1:1", "--password", "-", "--seconds", "1"}, {}, "\xff\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "parola standart girişten okunamadı: geçerli UTF-8 değil\n");
}

TEST_F(DispatchTest, PasswordLineThatIsNotUtf8EndsInTheFatalReport) {
    const auto result = norvale::testing::run_program(NORVALE_EXE, {"--connect", "123456789", "--password-stdin"},
                                                      {{"DISPLAY", std::nullopt}}, "\xff\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("parola standart girişten okunamadı: geçerli UTF-8 değil"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(DispatchTest, DeploymentFileAtStartInstallsTheServiceItAsksForOnce) {
    ASSERT_TRUE(log::open_file(temp_root / "norvale.log", UINTMAX_MAX));
    // The service helper beside this test's executable, and stand-ins for
    // pkexec that note their arguments and end with the status given.
    const auto helper = platform::find_service_exe();
    ASSERT_TRUE(helper);
    put(*helper, "");
    const auto noted = temp_root / "pkexec-args";
    const auto pkexec = [&](int status) {
        const auto path = temp_root / ("pkexec-" + std::to_string(status));
        put(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + noted.string() + "\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    const auto file = temp_root / "kurulum.json";
    ::setenv(std::string(dagitim::dagitim_yolu_degiskeni).c_str(), file.c_str(), 1);
    config::Config settings;

    put(file, R"({"hizmet_kur": true})");
    apply_deployment_file_at_start(home_dir, settings, pkexec(0));
    EXPECT_EQ(slurp(noted), helper->string() + "\nkur\n");
    std::filesystem::remove(noted);
    apply_deployment_file_at_start(home_dir, settings, pkexec(0));
    EXPECT_FALSE(std::filesystem::exists(noted)) << "an applied file asks no more";

    put(file, R"({"hizmet_kur": true} )");
    apply_deployment_file_at_start(home_dir, settings, pkexec(1));
    EXPECT_TRUE(std::filesystem::exists(noted));
    std::filesystem::remove(noted);
    put(file, R"({"hizmet_kur": false})");
    apply_deployment_file_at_start(home_dir, settings, pkexec(0));
    EXPECT_FALSE(std::filesystem::exists(noted));

    const auto log = slurp(temp_root / "norvale.log");
    const std::string found = " INFO norvale: kurum kurulum dosyası: " + file.string() + " (0 ayar)\n";
    std::size_t count = 0;
    for (auto at = log.find(found); at != std::string::npos; at = log.find(found, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << log;
    EXPECT_NE(log.find(" WARN norvale: kurulum dosyası hizmet kurmak istedi ama kurulamadı: Hizmet işlemi "
                       "başlatılamadı\n"),
              std::string::npos)
        << log;
    ::unsetenv(std::string(dagitim::dagitim_yolu_degiskeni).c_str());
    std::filesystem::remove(*helper);
}

}  // namespace
}  // namespace norvale::app
