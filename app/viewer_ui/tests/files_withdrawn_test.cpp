// The file window while the host takes browsing back: a real host in this
// process with its file services, whose window withdraws the running
// session's permission as the connected-viewers card does, and the file
// window run frame by frame against it through the viewer session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer_ui/tests/file_window_frames.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/queue_session.hpp"

namespace norvale::viewer_ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FilesWithdrawn : public testing::FileWindowFrames<host::testing::HostTest> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        root_folder_ = temp_root / "kok";
        fs::create_directories(root_folder_);
        // Large enough that the first is still running when the
        // permission goes, and the others wait behind it.
        for (const auto& name : downloaded) {
            std::ofstream file(root_folder_ / name, std::ios::binary);
            file.seekp(200'000'000);
            file.put('z');
        }
        session_services =
            std::make_shared<kuyruk::testing::HostServices<kuyruk::testing::HostFilesFeatures>>(host_runtime);
        start([this](config::Config& settings) {
            settings.perms_unattended = norvale::testing::every_perm;
            settings.browse_roots = {root_folder_.string()};
        });
    }
    void TearDown() override {
        if (ui_) ui_->session = {};
        HostTest::TearDown();
    }

    bool shows_toast(std::string_view text) const {
        return std::ranges::any_of(ui_->toasts, [&](const Toast& toast) { return toast.text == text; });
    }
    // Whether a toast says that browsing is refused: the session's own
    // answer to a file command sent without the permission, or the host's
    // to a request that reached it.
    bool refusal_shown() const {
        return std::ranges::any_of(
            ui_->toasts, [](const Toast& toast) { return toast.text.find("izin vermiyor") != std::string::npos; });
    }

    const std::vector<std::string> downloaded{"a.bin", "b.bin", "c.bin"};
    fs::path root_folder_;
};

TEST_F(FilesWithdrawn, TheWindowClosesWithItsNoticeAndTheQueueAsksTheHostNothingMore) {
    connect_and_open(host_runtime->executor(), config::DataDir(temp_root / "izleyici"),
                     "127.0.0.1:" + std::to_string(side_door_port), control().one_time_password(),
                     temp_root / "indirilen");
    ASSERT_TRUE(listed(root_folder_));
    const auto started = wait_event<host::host_event::SessionStarted>();
    files().remote_selection = downloaded;
    auto download = request_download(files());
    ASSERT_TRUE(download);
    send({std::move(*download)});
    ASSERT_TRUE(frames_until([&] { return files().queue.aktarilan > 0; }));

    proto::SessionPerms withdrawn = norvale::testing::every_perm;
    withdrawn.file_browse = false;
    control().set_session_perms(started.session_id, withdrawn);
    ASSERT_TRUE(frames_until([&] { return !files().open; }));
    EXPECT_FALSE(files().browse_allowed);
    EXPECT_TRUE(shows_toast("Uzak bilgisayar dosyalara göz atma iznini geri aldı"));

    // A request sent after the withdrawal would be refused within a round
    // trip, by the session or by the host; a few seconds of frames show
    // none, and the stopped transfer leaves no failed remote operation.
    EXPECT_FALSE(frames_until([&] { return refusal_shown() || files().remote_error.has_value(); }, 3s))
        << ui_->toasts.back().text;
    const auto& items = files().queue.ogeler;
    EXPECT_TRUE(std::ranges::any_of(items, [](const auto& item) { return item.durum != kuyruk::OgeDurumu::Bitti; }))
        << "every file arrived before the withdrawal";
    for (const auto& item : items) EXPECT_NE(item.durum, kuyruk::OgeDurumu::Hata) << item.ad << ": " << item.mesaj;
}

}  // namespace
}  // namespace norvale::viewer_ui
