#include "core/platform/session_actions.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "core/platform/linux/system/session_lock.hpp"
#include "core/platform/linux/system/tests/fake_bus.hpp"

namespace norvale::platform {
namespace {

using testing::FakeService;

// Every restart here talks to the fake bus only (see fake_bus.hpp).
class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testing::fake_system_bus_address().empty());
        ::setenv("NORVALE_ALLOW_REBOOT", "1", 1);
    }
    void TearDown() override { ::unsetenv("NORVALE_ALLOW_REBOOT"); }

    // A logind that answers CanReboot with `can` and Reboot with `reboot_error`
    // (a D-Bus error name) or success, and notes Reboot's argument.
    std::unique_ptr<FakeService> logind(std::string can, std::optional<std::string> reboot_error) {
        return std::make_unique<FakeService>("org.freedesktop.login1", [=, this](DBusMessage* call) -> DBusMessage* {
            const std::string method = dbus_message_get_member(call);
            if (method == "CanReboot") return testing::string_reply(call, can);
            dbus_bool_t interactive = true;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
            {
                std::lock_guard lock(mutex);
                reboot_interactive = interactive;
            }
            if (reboot_error) return dbus_message_new_error(call, reboot_error->c_str(), "refused");
            return dbus_message_new_method_return(call);
        });
    }

    std::mutex mutex;
    std::optional<bool> reboot_interactive;
};

TEST_F(RestartTest, NeverWithoutTheEnvironmentsLeave) {
    for (const char* value : {static_cast<const char*>(nullptr), "0", "yes", ""}) {
        if (value) {
            ::setenv("NORVALE_ALLOW_REBOOT", value, 1);
        } else {
            ::unsetenv("NORVALE_ALLOW_REBOOT");
        }
        auto service = logind("yes", std::nullopt);
        const auto result = restart_windows();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "Yeniden başlatma yetkisi alınamadı");
        std::lock_guard lock(mutex);
        EXPECT_FALSE(reboot_interactive) << "Reboot was called";
    }
}

TEST_F(RestartTest, EachRefusalHasItsText) {
    struct Case {
        std::optional<std::string> can;  // nothing: no logind on the bus
        std::optional<std::string> reboot_error;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Yeniden başlatma yetkisi etkinleştirilemedi"},
        {"na", std::nullopt, "Yeniden başlatma yetkisi etkinleştirilemedi"},
        {"no", std::nullopt, "Yeniden başlatma yetkisi etkinleştirilemedi"},
        {"yes", "org.freedesktop.DBus.Error.AccessDenied", "Yeniden başlatma başlatılamadı"},
    };
    for (const auto& c : cases) {
        auto service = c.can ? logind(*c.can, c.reboot_error) : nullptr;
        const auto result = restart_windows();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.text);
        ASSERT_TRUE(result.error().cause());
        if (c.reboot_error) {
            EXPECT_NE(result.error().full_text().find(*c.reboot_error), std::string::npos);
        }
    }
}

TEST_F(RestartTest, AskedLogindRebootsWithoutPrompt) {
    for (const char* can : {"yes", "challenge"}) {
        auto service = logind(can, std::nullopt);
        EXPECT_TRUE(restart_windows());
        std::lock_guard lock(mutex);
        EXPECT_EQ(reboot_interactive, false);
        reboot_interactive.reset();
    }
}

class LockTest : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("norvale-lock-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A stand-in lock program that notes its arguments and exits with `status`.
    std::string program(const std::string& name, int status) {
        const auto path = dir / name;
        std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" >> '" << (dir / "calls").string() << "'\nexit " << status
                            << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::string calls() {
        std::ifstream in(dir / "calls");
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(LockTest, FallsBackToTheScreenSaverOnlyWhenLogindFails) {
    const auto loginctl_ok = program("loginctl-ok", 0);
    const auto loginctl_bad = program("loginctl-bad", 1);
    const auto saver = program("xdg-screensaver", 0);

    EXPECT_TRUE(lock_with({{loginctl_ok, "lock-session"}, {saver, "lock"}}));
    EXPECT_EQ(calls(), loginctl_ok + " lock-session\n");

    std::filesystem::remove(dir / "calls");
    EXPECT_TRUE(lock_with({{loginctl_bad, "lock-session"}, {saver, "lock"}}));
    EXPECT_EQ(calls(), loginctl_bad + " lock-session\n" + saver + " lock\n");

    const auto failed = lock_with({{loginctl_bad, "lock-session"}, {(dir / "missing").string(), "lock"}});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().full_text().find("missing"), std::string::npos);
}

TEST(LockCommands, LogindFirstThenTheScreenSaverAtAbsolutePaths) {
    const auto commands = default_lock_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].back(), "lock-session");
    EXPECT_TRUE(commands[0].front().ends_with("loginctl"));
    EXPECT_EQ(commands[1], (Command{commands[1].front(), "lock"}));
    EXPECT_TRUE(commands[1].front().ends_with("xdg-screensaver"));
}

}  // namespace
}  // namespace norvale::platform
