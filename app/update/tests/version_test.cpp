#include "app/update/version.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/status.hpp"

namespace norvale::update {
namespace {

TEST(ParseVersion, ReadsUpToThreePartsAndZeroForTheUnreadable) {
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
        {"0.3.1", {0, 3, 1}},
        {" \u00a0v0.3.1\t", {0, 3, 1}},
        {"vv2", {2}},
        {"V1.0", {0, 0}},
        {"", {0}},
        {"0.3.x", {0, 3, 0}},
        {"1.0.0-rc1", {1, 0, 0}},
        {"0.3.1.9", {0, 3, 1}},
        {"1+7", {1, 7}},
        {"1..2", {1, 0, 2}},
        {"18446744073709551615.18446744073709551616", {18446744073709551615ULL, 0}},
        {"-1.+2", {0, 1, 0}},  // separators wherever they stand
        {"0.03", {0, 3}},
    };
    for (const auto& [text, parts] : cases) EXPECT_EQ(parse_version(text), parts) << '"' << text << '"';
}

TEST(IsNewer, ComparesNumbersPaddedToThreeParts) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0.3.1", false},   {" 0.3.1 ", false},  {"v0.3.1", false}, {"0.3.1-beta", false},
        {"0.3.1+7", false}, {"0.3.1.9", false},  {"0.3", false},    {"0.3.x", false},
        {"", false},        {"0.3.01", false},   {"0.3.2", true},   {"0.4", true},
        {"v1.0", true},     {"1.0.0-rc1", true}, {"0.4.x", true},   {"0.10.0", true},
    };
    for (const auto& [offered, newer] : cases) EXPECT_EQ(is_newer(offered, "0.3.1"), newer) << '"' << offered << '"';
}

TEST(DownloadWanted, NotWhileOneRunsNorForTheVersionInstalled) {
    const std::vector<std::tuple<UpdateStatus, std::string, bool>> cases = {
        {Idle{}, "0.4", true},
        {Downloading{"0.4", 10, 20}, "0.4", false},
        {Downloading{"0.4", 0, 0}, "0.5", false},
        {Installing{"0.4"}, "0.5", false},
        {Installed{"0.4"}, "0.4", false},
        {Installed{"0.4"}, "v0.4", true},  // byte for byte
        {Installed{"0.4"}, "0.5", true},
        {AutoUpdateFailed{"x"}, "0.4", true},
        {InstallFailed{"x"}, "0.4", true},
    };
    for (const auto& [status, version, wanted] : cases) {
        EXPECT_EQ(download_wanted(status, version), wanted) << status.index() << " " << version;
    }
}

TEST(ClaimDownload, SwitchesOnceAndCallsBackOnlyOnSet) {
    int changes = 0;
    set_update_status(Installed{"0.4"}, [&] { ++changes; });
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(claim_download("0.4"));
    EXPECT_EQ(update_status(), UpdateStatus(Installed{"0.4"}));
    EXPECT_TRUE(claim_download("0.5"));
    EXPECT_FALSE(claim_download("0.5")) << "the second finds a download running";
    EXPECT_EQ(update_status(), UpdateStatus(Downloading{"0.5", 0, 0}));
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace norvale::update
