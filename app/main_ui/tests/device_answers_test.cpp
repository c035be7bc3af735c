// What the device dialogs' answers do, on a settings file of the test's own
// and the test D-Bus session's keyring: the viewer started from a stand-in
// that notes its arguments, input and descriptors, the target stamped once,
// the editor's checks, a password moving with its device, a delete, a save
// that fails, and a switch flipped elsewhere after a quiet save.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_ui/device_answers.hpp"
#include "app/main_ui/viewer_launch.hpp"
#include "base/unique_fd.hpp"
#include "core/cihazlar/saved_devices.hpp"
#include "core/config/settings_file.hpp"
#include "tests/support/children.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t now = 1'700'000'000;

// Polls `done` for up to 10 s.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Whether a process with `pid` still exists (a zombie counts: not reaped).
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

class DeviceAnswers : public testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no D-Bus session, so no keyring (scripts/test starts both)";
        }
        // Targets of this run only: the keyring is shared by the whole suite.
        prefix = "cihaz-" + std::to_string(::getpid()) + "-";
    }
    void TearDown() override {
        // The stand-ins write into the test's folder until they end.
        EXPECT_TRUE(eventually([] { return testing::child_processes(::getpid()).empty(); }));
        for (const auto& target : used) cihazlar::delete_saved_password(target);
        TempHome::TearDown();
    }
    std::string target(const std::string& name) { return used.emplace_back(prefix + name + ".example"); }

    DeviceLibrary library(std::optional<fs::path> program = std::nullopt) {
        return {config, draft, [this](const config::Config& c) { return config::save_config(home_dir, c); },
                [this](std::string text) { notices.push_back(std::move(text)); }, std::move(program)};
    }
    config::Config saved_file() { return config::config_from_json(slurp(config::config_path(home_dir))).value(); }

    // A viewer stand-in: notes its arguments, input and descriptors, then
    // waits for "release" before it ends.
    fs::path recorder() {
        const fs::path script = temp_root / "izleyici";
        put(script, "#!/bin/sh\ncd " + temp_root.string() +
                        "\nprintf '%s\\n' \"$0\" \"$@\" > argv\necho $$ > pid\n"
                        "for f in /proc/$$/fd/*; do readlink \"$f\"; done > fds\ncat > stdin\ntouch read\n"
                        "i=0; while [ ! -e release ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    std::string prefix;
    std::vector<std::string> used;
    config::Config config = config::default_config();
    config::Config draft = config::default_config();
    std::vector<std::string> notices;
};

TEST_F(DeviceAnswers, TheViewerGetsItsArgumentsThePasswordOnItsInputAndNothingElse) {
    // A descriptor without close-on-exec, as Asio's sockets are.
    const fs::path probe = temp_root / "acik-kalan";
    put(probe, "");
    const UniqueFd leaky(::open(probe.c_str(), O_RDONLY));
    ASSERT_GE(leaky.get(), 0);
    auto lib = library(recorder());
    ConnectDialog dialog{.target = " --headless ", .password = "pw1 "};
    answer_connect(lib, dialog, now);
    ASSERT_TRUE(eventually([&] { return fs::exists(temp_root / "read"); }))
        << testing::TempHome::slurp(temp_root / "argv");

    EXPECT_EQ(slurp(temp_root / "argv"),
              (temp_root / "izleyici").string() + "\n--connect\n--headless\n--password-stdin\n");
    EXPECT_EQ(slurp(temp_root / "stdin"), "pw1 \n");  // as typed, then the end of the input
    EXPECT_EQ(slurp(temp_root / "fds").find(probe.string()), std::string::npos) << slurp(temp_root / "fds");
    // Processes come and go while the folder is read: an entry gone is no error.
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string command_line = slurp(entry->path() / "cmdline");
        EXPECT_EQ(command_line.find("pw1"), std::string::npos) << entry->path();
    }
    const pid_t pid = std::stoi(slurp(temp_root / "pid"));
    put(temp_root / "release", "");
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "the ended viewer is reaped";
    ASSERT_EQ(config.devices.size(), 1U);
    EXPECT_EQ(config.devices[0].target, "--headless");
    EXPECT_EQ(saved_file().devices, config.devices);
}

TEST_F(DeviceAnswers, AnOptionLikeTargetReachesTheRealViewerAsItsTarget) {
    // Without a display the viewer reads its password first; one that is not
    // UTF-8 ends it with a report in the log of the home it shares with us. A
    // target taken for the host's switch would have started a host instead.
    const testing::ProcessEnvironment no_display({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    const auto started = launch_viewer(NORVALE_EXE, "--headless", "\xff");
    ASSERT_TRUE(started) << started.error().full_text();
    const auto log = home_path / "norvale.log";
    EXPECT_TRUE(eventually([&] { return slurp(log).find("parola standart girişten okunamadı") != std::string::npos; }))
        << slurp(log);
}

TEST_F(DeviceAnswers, ConnectingStampsTheTargetOnceAndKeepsThePasswordAsTheSwitchSays) {
    auto lib = library(recorder());
    put(temp_root / "release", "");
    const std::string office = target("ofis");
    ConnectDialog first = open_connect_dialog(config.devices, office);
    EXPECT_TRUE(first.focus_password);
    first.password = "  gizli ";
    first.save_password = true;
    answer_connect(lib, first, now);
    ASSERT_EQ(config.devices.size(), 1U);
    EXPECT_EQ(cihazlar::read_saved_password(office), "gizli");
    EXPECT_TRUE(config.devices[0].parola_kayitli);
    EXPECT_EQ(config.devices[0].last_connected, now);
    EXPECT_EQ(draft.devices, config.devices);

    // Found again by its normalised target: only the stamp changes.
    ConnectDialog again = open_connect_dialog(config.devices, " " + office + " ");
    EXPECT_EQ(again.target, office);
    EXPECT_EQ(again.password, "gizli");
    EXPECT_TRUE(again.had_saved_password && again.save_password && !again.focus_password);
    again.save_password = false;
    answer_connect(lib, again, now + 60);
    ASSERT_EQ(config.devices.size(), 1U);
    EXPECT_EQ(config.devices[0].last_connected, now + 60);
    EXPECT_FALSE(cihazlar::read_saved_password(office));
    EXPECT_FALSE(config.devices[0].parola_kayitli);

    // Blanks with the switch on store nothing; a blank target starts nothing.
    const std::string blank = target("bos");
    answer_connect(lib, {.target = blank, .password = "   ", .save_password = true}, now);
    EXPECT_FALSE(cihazlar::read_saved_password(blank));
    EXPECT_FALSE(config.devices.back().parola_kayitli);
    answer_connect(lib, {.target = "  "}, now);
    EXPECT_EQ(config.devices.size(), 2U);
    EXPECT_TRUE(notices.empty()) << notices.front();
}

TEST_F(DeviceAnswers, AViewerThatCannotStartIsToldAndStampsNothing) {
    auto lib = library(temp_root / "yok");
    answer_connect(lib, {.target = "123 456 789"}, now);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_TRUE(notices[0].starts_with("İzleyici açılamadı: ")) << notices[0];
    EXPECT_TRUE(config.devices.empty());
}

TEST_F(DeviceAnswers, TheEditorChecksTargetsAndMovesThePasswordWithItsDevice) {
    auto lib = library();
    const std::string home_pc = target("ev");
    const std::string office = target("ofis");
    DeviceEditor added = editor_for_new(config.devices.size(), true);
    added.target = "  ";
    EXPECT_FALSE(answer_editor_save(lib, added));
    EXPECT_EQ(added.error, "ID ya da adres girilmeli.");
    added.target = " " + home_pc + " ";
    added.password = "ev-parola";
    added.tags_text = "a, b";
    EXPECT_TRUE(answer_editor_save(lib, added));
    ASSERT_EQ(config.devices.size(), 1U);
    const config::SavedDevice first = config.devices[0];
    EXPECT_EQ(first.name, home_pc);  // no name: the target
    EXPECT_TRUE(first.favorite && first.parola_kayitli);
    EXPECT_EQ(first.etiketler, (std::vector<std::string>{"a", "b"}));

    DeviceEditor second = editor_for_new(config.devices.size(), false);
    EXPECT_EQ(second.tint, 1);
    second.target = std::string(home_pc).replace(0, 1, "C");  // another letter case is the same address
    EXPECT_FALSE(answer_editor_save(lib, second));
    EXPECT_EQ(second.error, "Bu adres kütüphanede zaten kayıtlı.");

    // Kept target: no duplicate of itself. A new target: the password moves.
    DeviceEditor edit = editor_for(first);
    EXPECT_TRUE(edit.password_saved);
    EXPECT_EQ(edit.tags_text, "a, b");
    EXPECT_TRUE(answer_editor_save(lib, edit));
    edit.target = office;
    edit.name = " Ofis ";
    EXPECT_TRUE(answer_editor_save(lib, edit));
    ASSERT_EQ(config.devices.size(), 1U);
    EXPECT_EQ(config.devices[0].key, first.key);
    EXPECT_EQ(config.devices[0].name, "Ofis");
    EXPECT_EQ(cihazlar::read_saved_password(office), "ev-parola");
    EXPECT_FALSE(cihazlar::read_saved_password(home_pc));
    EXPECT_TRUE(config.devices[0].parola_kayitli);

    // Moved and forgotten at once: neither target keeps a password.
    edit = editor_for(config.devices[0]);
    edit.target = home_pc;
    edit.forget_password = true;
    EXPECT_TRUE(answer_editor_save(lib, edit));
    EXPECT_FALSE(cihazlar::read_saved_password(office));
    EXPECT_FALSE(cihazlar::read_saved_password(home_pc));
    EXPECT_FALSE(config.devices[0].parola_kayitli);
    EXPECT_EQ(saved_file().devices, config.devices);

    ASSERT_TRUE(cihazlar::store_saved_password(home_pc, "yine"));
    answer_delete(lib, config.devices[0].key);
    EXPECT_TRUE(config.devices.empty());
    EXPECT_FALSE(cihazlar::read_saved_password(home_pc));
    EXPECT_TRUE(saved_file().devices.empty());
}

TEST_F(DeviceAnswers, AFailedSaveIsToldAndTheListInMemoryStays) {
    put(temp_root / "engel", "");
    DeviceLibrary lib{
        config, draft,
        [this](const config::Config& c) { return config::save_config(config::DataDir(temp_root / "engel" / "ev"), c); },
        [this](std::string text) { notices.push_back(std::move(text)); }, std::nullopt};
    DeviceEditor added = editor_for_new(0, false);
    added.target = "123456789";
    EXPECT_TRUE(answer_editor_save(lib, added));
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_TRUE(notices[0].starts_with("Ayarlar kaydedilemedi: ")) << notices[0];
    ASSERT_EQ(config.devices.size(), 1U);
    EXPECT_EQ(config.devices[0].name, "123 456 789");
    toggle_favourite(lib, config.devices[0].key);
    EXPECT_TRUE(config.devices[0].favorite);
    EXPECT_EQ(draft.devices, config.devices);
}

TEST_F(DeviceAnswers, ASwitchFlippedFromThePublishedRecordKeepsAQuietlySavedDevice) {
    config::ConfigPublisher shared(home_dir, config::clone_config(config));
    DeviceLibrary lib{config, draft,
                      [&](const config::Config& c) { return config::save_and_store_config(shared, clone_config(c)); },
                      [this](std::string text) { notices.push_back(std::move(text)); }, std::nullopt};
    DeviceEditor added = editor_for_new(0, false);
    added.target = "987654321";
    ASSERT_TRUE(answer_editor_save(lib, added));
    // As the tray flips a switch: the record read, changed and published.
    config::Config flipped = config::current_config(shared);
    flipped.clipboard_sync = !flipped.clipboard_sync;
    ASSERT_TRUE(config::save_and_publish_config(shared, std::move(flipped)));
    ASSERT_EQ(saved_file().devices.size(), 1U);
    EXPECT_EQ(saved_file().devices[0].target, "987654321");
    toggle_favourite(lib, config.devices[0].key);
    EXPECT_TRUE(config::current_config(shared).devices[0].favorite);
}

}  // namespace
}  // namespace norvale::main_ui
