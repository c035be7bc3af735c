#include "core/platform/system.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "core/platform/linux/system/tests/fake_bus.hpp"

extern char** environ;

namespace norvale::platform {
namespace {

// Starts the probe with two arguments and returns its pid and the first line
// it printed.
std::pair<pid_t, std::string> start_probe(const std::string& first, const std::string& second) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {NORVALE_PROBE, first.c_str(), second.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char c = 0;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') printed += c;
    ::close(out[0]);
    return {rc == 0 ? pid : -1, printed};
}

// Runs the probe with the lock and title names; returns what it printed.
std::string run_probe(const std::string& lock_name, const std::string& title) {
    const auto [pid, printed] = start_probe(lock_name, title);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return printed;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("norvale-runtime-" + std::to_string(::getpid()));
    const std::string name = "Norvale-test-" + std::to_string(::getpid());
    void SetUp() override {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(runtime); }
};

TEST_F(SingleInstanceTest, SecondProcessFindsTheFirstAndRaisesItsWindow) {
    const std::string title = "Norvale pencere " + std::to_string(::getpid());
    std::mutex mutex;
    std::condition_variable raised;
    int raises = 0;
    auto listener = listen_for_raise(title, [&] {
        std::lock_guard lock(mutex);
        ++raises;
        raised.notify_all();
    });
    ASSERT_TRUE(listener) << listener.error().full_text();

    auto first = single_instance_lock(name);
    ASSERT_TRUE(first.first);
    ASSERT_TRUE(first.lock);
    EXPECT_TRUE(std::filesystem::exists(runtime / (name + "-tek-ornek.lock")));

    EXPECT_EQ(run_probe(name, title), "second");
    {
        std::unique_lock lock(mutex);
        raised.wait_for(lock, std::chrono::seconds(10), [&] { return raises == 1; });
        EXPECT_EQ(raises, 1);
    }
    EXPECT_EQ(run_probe(name, "another title"), "second");  // no such window: nothing raised

    first.lock.reset();  // released: the next process is first again
    EXPECT_EQ(run_probe(name, title), "first");
    EXPECT_TRUE(single_instance_lock(name).first);
    std::lock_guard lock(mutex);
    EXPECT_EQ(raises, 1);
}

TEST_F(SingleInstanceTest, WithinOneProcessTheSecondLockIsRefusedUntilReleased) {
    auto first = single_instance_lock(name);
    ASSERT_TRUE(first.first);
    const auto second = single_instance_lock(name);
    EXPECT_FALSE(second.first);
    EXPECT_FALSE(second.lock);
    SingleInstance moved = std::move(first);
    EXPECT_FALSE(single_instance_lock(name).first);  // moving keeps the lock
    moved.lock.reset();
    EXPECT_TRUE(single_instance_lock(name).first);
}

TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderRunsUnguardedAndListensNowhere) {
    // A runtime folder others may enter would let them take the names first.
    std::filesystem::permissions(runtime, std::filesystem::perms::all);
    for (bool set : {true, false}) {
        if (!set) ::unsetenv("XDG_RUNTIME_DIR");
        const auto instance = single_instance_lock(name);
        EXPECT_TRUE(instance.first);
        EXPECT_FALSE(instance.lock);
        EXPECT_FALSE(listen_for_raise("Norvale ortak", [] {}));
        raise_window("Norvale ortak");  // nothing to reach, nothing fails
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

TEST_F(SingleInstanceTest, OneListenerPerTitleAndAKilledOnesSocketDoesNotBlockTheNext) {
    const std::string title = "Norvale tek " + std::to_string(::getpid());
    const auto [pid, printed] = start_probe("--listen", title);
    ASSERT_EQ(printed, "listening");
    EXPECT_FALSE(listen_for_raise(title, [] {}));  // that window is listening already
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const auto left = std::ranges::count_if(std::filesystem::directory_iterator(runtime),
                                            [](const auto& entry) { return entry.is_socket(); });
    EXPECT_EQ(left, 1);  // the killed listener's socket file stays behind

    std::mutex mutex;
    std::condition_variable raised;
    bool was_raised = false;
    auto listener = listen_for_raise(title, [&] {
        std::lock_guard lock(mutex);
        was_raised = true;
        raised.notify_all();
    });
    ASSERT_TRUE(listener) << listener.error().full_text();
    raise_window(title);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(raised.wait_for(lock, std::chrono::seconds(10), [&] { return was_raised; }));
    lock.unlock();
    listener->reset();  // a listener that ends removes its socket
    EXPECT_EQ(std::ranges::count_if(std::filesystem::directory_iterator(runtime),
                                    [](const auto& entry) { return entry.is_socket(); }),
              0);
}

TEST(Elevation, FollowsTheEffectiveUser) {
    EXPECT_EQ(is_process_elevated(), ::geteuid() == 0);
    EXPECT_EQ(is_process_elevated(static_cast<std::uint32_t>(::getpid())), ::geteuid() == 0);
    EXPECT_TRUE(is_process_elevated(1u));           // init runs as root
    EXPECT_TRUE(is_process_elevated(0x7ffffffeu));  // no such process
}

// One test, since the helper file next to the test executable is shared.
TEST(ServiceHelper, RunsThroughPkexecUntilItEndsAndReportsARefusal) {
    const auto helper = find_service_exe();
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->filename(), "norvale-hizmet.exe");
    EXPECT_EQ(helper->parent_path(), std::filesystem::path(NORVALE_PROBE).parent_path());
    std::filesystem::remove(*helper);  // left by an earlier run that failed half-way
    for (const auto& result : {install_service(), uninstall_service(), run_service_helper("kur")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().full_text(), "norvale-hizmet.exe bulunamadı; Norvale'ı yeniden kurun");
    }

    // A stand-in pkexec that takes a while, notes its arguments and ends with
    // the status pkexec would have.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("norvale-pkexec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(*helper) << "";
    struct Case {
        int status;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {126, "Yönetici izni verilmedi"},    // the prompt was dismissed
        {127, "Yönetici izni verilmedi"},    // authentication refused
        {1, "Hizmet işlemi başlatılamadı"},  // the helper failed
    };
    for (const Case& c : cases) {
        const auto pkexec = dir / ("pkexec-" + std::to_string(c.status));
        const auto noted = dir / ("args-" + std::to_string(c.status));
        std::ofstream(pkexec) << "#!/bin/sh\nsleep 0.2\nprintf '%s\\n' \"$@\" > " << noted << "\nexit " << c.status
                              << "\n";
        std::filesystem::permissions(pkexec, std::filesystem::perms::owner_all);
        const auto result = run_service_helper("kaldir", pkexec);
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error().full_text()), c.error) << c.status;
        std::ifstream args(noted);  // written just before pkexec ended: it was waited for
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(args), {}), helper->string() + "\nkaldir\n");
    }
    const auto no_pkexec = run_service_helper("kur", dir / "yok");
    ASSERT_FALSE(no_pkexec);
    EXPECT_EQ(no_pkexec.error().full_text(), "Hizmet işlemi başlatılamadı");
    std::filesystem::remove(*helper);
    std::filesystem::remove_all(dir);
}

TEST(ServiceStatus, FollowsTheUnitsStates) {
    struct Case {
        std::string load_state, active_state;
        ServiceStatus expected;
        std::string load_unit_error;  // the error LoadUnit answers with, when not empty
    };
    const Case cases[] = {
        {"loaded", "active", {"Çalışıyor", true, true}, ""},
        {"loaded", "inactive", {"Kurulu, durdurulmuş", true, false}, ""},
        {"loaded", "activating", {"Kurulu, durdurulmuş", true, false}, ""},
        {"loaded", "", {"Kurulu, durdurulmuş", true, false}, ""},  // the state query fails
        {"not-found", "inactive", {"Kurulu değil", false, false}, ""},
        {"", "", {"Kurulu değil", false, false}, "org.freedesktop.systemd1.NoSuchUnit"},
        {"", "", {"Hizmet denetlenemedi", false, false}, DBUS_ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        std::string asked_unit;
        testing::FakeService systemd("org.freedesktop.systemd1", [&](DBusMessage* call) -> DBusMessage* {
            const std::string method = dbus_message_get_member(call);
            if (method == "LoadUnit") {
                const char* unit = nullptr;
                dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &unit, DBUS_TYPE_INVALID);
                asked_unit = unit ? unit : "";
                if (!c.load_unit_error.empty()) return dbus_message_new_error(call, c.load_unit_error.c_str(), "yok");
                return testing::string_reply(call, "/org/freedesktop/systemd1/unit/NorvaleHizmeti_2eservice");
            }
            const char* interface = nullptr;
            const char* property = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID);
            const std::string value = std::string(property) == "LoadState" ? c.load_state : c.active_state;
            if (value.empty()) return dbus_message_new_error(call, DBUS_ERROR_FAILED, "no");
            return testing::string_reply(call, value, true);
        });
        const ServiceStatus status = service_status();
        EXPECT_EQ(asked_unit, "NorvaleHizmeti.service");
        EXPECT_EQ(status.text, c.expected.text);
        EXPECT_EQ(status.installed, c.expected.installed);
        EXPECT_EQ(status.running, c.expected.running);
    }
}

TEST(ServiceStatus, NoServiceManagerCannotBeAsked) {
    const ServiceStatus status = service_status();  // nothing owns systemd's name on the fake bus
    EXPECT_EQ(status.text, "Hizmet denetlenemedi");
    EXPECT_FALSE(status.installed);
    EXPECT_FALSE(status.running);
}

TEST(ProgramData, SystemWideFolder) { EXPECT_EQ(program_data_dir(), "/etc/norvale"); }

}  // namespace
}  // namespace norvale::platform
