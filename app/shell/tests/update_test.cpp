// Main mode's update check, run as the real executable against a local HTTPS
// server whose authority stands in for the system's: in a private mount
// namespace the test's authority is bind-mounted over the system's folder.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/tests/window_env.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

namespace fs = std::filesystem;
using norvale::testing::Answer;
using norvale::testing::TestWebServer;

constexpr const char* system_authorities = "/etc/ssl/certs";

class MainModeUpdateTest : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        runtime_dir = make_runtime_dir();
        authorities = temp_root / "certs";
        fs::create_directories(authorities);
        fs::copy_file(server.ca_bundle(), authorities / "norvale-test.pem");
        server.serve("/norvale/indir/surum.json", {.body = R"({"surum":"0.4","dosyalar":[]})"});
        const auto probe = norvale::testing::run_program("/usr/bin/unshare", namespace_args("/bin/true"));
        if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    }

    std::vector<std::string> namespace_args(const std::string& program) const {
        std::vector<std::string> args;
        if (::geteuid() != 0) args.push_back("--map-root-user");
        for (std::string a : {"--mount", "--", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && exec \"$2\""}) {
            args.push_back(a);
        }
        args.insert(args.end(), {authorities.string(), system_authorities, program});
        return args;
    }

    // The window stays open long enough for the check on loopback.
    norvale::testing::ProgramResult run_main_mode(const std::string& update_url) {
        auto env = one_frame_window(temp_root, "2");
        env.insert(env.end(), {{"NORVALE_UPDATE_URL", update_url}, {"XDG_RUNTIME_DIR", runtime_dir.string()}});
        return norvale::testing::run_program("/usr/bin/unshare", namespace_args(NORVALE_EXE), env);
    }

    norvale::testing::XvfbServer xvfb;
    TestWebServer server;
    fs::path runtime_dir;
    fs::path authorities;
};

TEST_F(MainModeUpdateTest, OnlyAnExactHttpsAddressIsChecked) {
    const std::string https = server.https_url("/norvale/indir/surum.json");
    for (const std::string& refused : {server.http_url("/norvale/indir/surum.json"), "HTTPS" + https.substr(5)}) {
        const auto run = run_main_mode(refused);
        EXPECT_EQ(run.status, 0) << refused;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MainModeUpdateTest, ANewerVersionWithoutALinuxPackageSendsTheUserToTheDownloadPage) {
    const auto run = run_main_mode(server.https_url("/norvale/indir/surum.json"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "") << "a manual update writes nothing to standard error";
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Norvale/0.3.1");
    EXPECT_NE(slurp(home_path / "norvale.log")
                  .find("norvale: güncelleme durumu durum=\"Otomatik güncelleme yapılamadı: Bu işletim sistemi için "
                        "paket yok. İndirme sayfasından güncelleyin.\""),
              std::string::npos)
        << slurp(home_path / "norvale.log");
}

TEST_F(MainModeUpdateTest, LeftoverUpdateFilesBesideTheExecutableGo) {
    const fs::path copy = temp_root / "bin" / "norvale";
    fs::create_directories(copy.parent_path());
    fs::copy_file(NORVALE_EXE, copy);
    for (const char* leftover : {"norvale.exe.yeni", "norvale.exe.eski"}) put(copy.parent_path() / leftover, "x");
    auto env = one_frame_window(temp_root);
    env.emplace_back("XDG_RUNTIME_DIR", runtime_dir.string());
    const auto run = norvale::testing::run_program(copy, {}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(copy.parent_path() / "norvale.exe.yeni"));
    EXPECT_FALSE(fs::exists(copy.parent_path() / "norvale.exe.eski"));
}

}  // namespace
}  // namespace norvale::app
