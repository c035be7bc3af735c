// Opening a link through the system's real opener, xdg-open, whose generic
// mode (no desktop, no display) runs $BROWSER: here a recorder of its
// arguments.
#include "core/platform/open_link.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether a child of this process is a zombie.
bool has_zombie_child() {
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = files::read_file(entry.path() / "stat").value_or(std::nullopt).value_or("");
        const auto after_name = stat.rfind(')');
        if (after_name == std::string::npos || after_name + 4 >= stat.size()) continue;
        // ") S ppid …"
        const std::string rest = stat.substr(after_name + 2);
        const char state = rest[0];
        const std::string ppid = rest.substr(2, rest.find(' ', 2) - 2);
        if (state == 'Z' && ppid == parent) return true;
    }
    return false;
}

class OpenLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The generic mode: no desktop named, no display to ask for handlers.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        std::ofstream(recorder_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << record_.string() << "'\n";
        std::filesystem::permissions(recorder_, std::filesystem::perms::owner_all);
        ::setenv("BROWSER", recorder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("BROWSER");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The recorder's record once it holds something, or after 10 s.
    std::string record() const {
        const auto deadline = Clock::now() + 10s;
        while (!std::filesystem::exists(record_) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);  // room for an opener that should not have run
        return files::read_file(record_).value_or(std::nullopt).value_or("");
    }

    norvale::testing::TempDir dir_{"open-link"};
    std::filesystem::path recorder_ = dir_.path() / "tarayici";
    std::filesystem::path record_ = dir_.path() / "acilanlar";
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Only an exact "http://" or "https://" start opens anything; the address
// reaches the browser whole, as one argument, and the opener is reaped.
TEST_F(OpenLinkTest, OpensOnlyWebAddressesAsOneArgumentAndLeavesNoZombie) {
    for (const char* not_a_link : {"mailto:x", "http:/", "HTTPS://x", "ftp://x", " http://x", ""}) {
        open_link(not_a_link);
    }
    const std::string address = "http://x/a b;$(touch /tmp/yok)'\"";
    open_link(address);
    EXPECT_EQ(record(), "1\n" + address + "\n");
    const auto deadline = Clock::now() + 5s;
    while (has_zombie_child() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(has_zombie_child());
}

}  // namespace
}  // namespace norvale::platform
