// The file dialogs: their answers read back to existing paths, and the real
// zenity on a private X server, driven with xdotool as a user would.
#include "core/platform/file_dialogs.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(FileDialogAnswer, KeepsOnlyTheAbsolutePathsThatExistInTheirOrder) {
    const testing::TempDir dir("dialogs");
    const fs::path first = dir.path() / "ilk.txt";
    const fs::path second = dir.path() / "ikinci dosya.txt";
    std::ofstream(first) << "1";
    std::ofstream(second) << "2";
    fs::create_directory(dir.path() / "klasor");
    struct Case {
        std::string answer;
        std::vector<fs::path> kept;
    };
    const std::vector<Case> cases{
        {first.string() + "\n" + second.string() + "\n", {first, second}},
        {second.string() + "\n" + first.string(), {second, first}},  // no line break at the end
        {(dir.path() / "klasor").string() + "\n", {dir.path() / "klasor"}},
        {"\n\n" + first.string() + "\n\n", {first}},
        // A chosen name "satır\nsonu" comes back as two lines, neither of which exists.
        {(dir.path() / "satır").string() + "\nsonu\n" + first.string() + "\n", {first}},
        {"ilk.txt\n", {}},  // relative: not what the dialog gives
        {(dir.path() / "yok.txt").string() + "\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(existing_paths(c.answer), c.kept) << c.answer;
}

// The user's locale is one the C library lacks, as a test machine's often
// is: GTK then falls back to ASCII and would refuse a title that is not.
class ZenityDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen_.running());
        ::setenv("LC_ALL", "xx_XX.UTF-8", 1);
    }
    void TearDown() override { ::unsetenv("LC_ALL"); }

    // The dialog titled `title`, once shown, with the keyboard on it. GTK
    // maps the dialog before its file chooser takes keys: a pause follows,
    // and another after each step as a person would make.
    void focus(const std::string& title) {
        const auto window = testing::wait_for_window(title, 20s);
        ASSERT_TRUE(window) << "no dialog titled " << title;
        (void)testing::xdotool({"windowfocus", "--sync", std::to_string(*window)});
        std::this_thread::sleep_for(1s);
    }
    static void step(std::vector<std::string> args) {
        (void)testing::xdotool(std::move(args));
        std::this_thread::sleep_for(300ms);
    }

    testing::XvfbServer screen_;
    testing::TempDir dir_{"zenity"};
};

TEST_F(ZenityDialog, ATypedPathIsChosenAndACancelChoosesNothing) {
    const fs::path chosen = dir_.path() / "gönderilecek dosya.txt";
    std::ofstream(chosen) << "içerik";
    auto picked = std::async(std::launch::async, [] { return pick_files("Dosya seçin"); });
    focus("Dosya seçin");
    step({"key", "ctrl+l"});
    step({"type", "--delay", "30", chosen.string()});
    step({"key", "Return"});
    ASSERT_EQ(picked.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(picked.get(), std::vector<fs::path>{chosen});

    auto folder = std::async(std::launch::async, [] { return pick_folder("Klasör seçin"); });
    focus("Klasör seçin");
    step({"key", "Escape"});
    ASSERT_EQ(folder.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(folder.get(), std::nullopt);
}

TEST_F(ZenityDialog, ClosingTheOpenDialogsAnswersAsACancel) {
    auto picked = std::async(std::launch::async, [] { return pick_files("Açık kalan"); });
    focus("Açık kalan");
    close_file_dialogs();
    ASSERT_EQ(picked.wait_for(10s), std::future_status::ready) << "the dialog stayed open";
    EXPECT_TRUE(picked.get().empty());
    close_file_dialogs();  // none open: nothing to do
}

}  // namespace
}  // namespace norvale::platform
