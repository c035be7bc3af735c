// The file window against the real headless host: the viewer's state and
// its file window run in this process, frame by frame on a headless
// toolkit context, connected through the viewer session and its transfer
// queue to the built program browsing a temporary folder.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/local_folder.hpp"
#include "app/viewer_ui/tests/file_window_frames.hpp"
#include "tests/e2e/two_homes.hpp"

namespace norvale::viewer_ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace komut = kuyruk::komut;
using kuyruk::OgeDurumu;

const std::string password = "gizli-parola-1";

void write(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

std::string content_of(const fs::path& path) { return e2e::slurp(path); }

class FilesEndToEnd : public testing::FileWindowFrames<e2e::TwoHomes> {
protected:
    void SetUp() override {
        TwoHomes::SetUp();
        root_folder_ = root_ / "kok";
        downloads_ = root_ / "indirilen";
        fs::create_directories(root_folder_);
        // The host's recycle bin, which the host finds through the
        // environment it starts with.
        ::setenv("XDG_DATA_HOME", (root_ / "paylasim").c_str(), 1);
        write_host_settings(fmt_settings());
        host_ = start_host({"--set-password", password});
    }
    void TearDown() override {
        if (ui_) ui_->session = {};
        runtime_.shutdown();
        if (host_) stop_host(host_);
        ::unsetenv("XDG_DATA_HOME");
        TwoHomes::TearDown();
    }

    std::string fmt_settings() const {
        return R"(, "perms_unattended": {"view": true, "input": true, "clipboard": true, "file_send": true,
                   "file_browse": true, "audio_out": false, "audio_in": false, "restart": false},
                   "browse_roots": [")" +
               root_folder_.string() + "\"]";
    }

    void connect_and_open() {
        FileWindowFrames::connect_and_open(runtime_.executor(), config::DataDir(viewer_home(0)), direct_target(),
                                           password, downloads_);
    }

    bool all_settled() const {
        const auto& items = ui_->files.queue.ogeler;
        return !items.empty() && std::ranges::all_of(items, [](const kuyruk::KuyrukOgesi& item) {
            return item.durum == OgeDurumu::Bitti || item.durum == OgeDurumu::Atlandi || item.durum == OgeDurumu::Hata;
        });
    }
    static bool conflict_dialog_shown() {
        const ImGuiWindow* dialog = ImGui::FindWindowByName("##cakisma");
        return dialog != nullptr && dialog->Active;
    }
    // Downloads the remote entry `name` as the toolbar's "← İndir" does.
    void download(const std::string& name) {
        files().remote_selection = {name};
        auto request = request_download(files());
        ASSERT_TRUE(request);
        send({std::move(*request)});
    }

    fs::path root_folder_;
    fs::path downloads_;
    std::unique_ptr<norvale::testing::ChildProgram> host_;
    rt::Runtime runtime_{rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
};

TEST_F(FilesEndToEnd, TheOnlyRootOpensAtOnceAndFilesGoBothWaysWithTheirBytes) {
    const std::string report(300000, 'r');
    write(root_folder_ / "report.txt", report);
    connect_and_open();
    ASSERT_TRUE(listed(root_folder_)) << host_->err();
    ASSERT_TRUE(shows_remote("report.txt"));

    download("report.txt");
    ASSERT_TRUE(frames_until([&] { return all_settled(); })) << host_->err();
    EXPECT_EQ(content_of(downloads_ / "report.txt"), report);

    fs::create_directories(root_folder_ / "hedef");
    send({request_listing(files(), (root_folder_ / "hedef").string())});
    ASSERT_TRUE(listed(root_folder_ / "hedef"));
    const std::string sent(70000, 'u');
    write(downloads_ / "giden.bin", sent);
    load_folder(files());
    files().local_selection = {"giden.bin"};
    auto upload = request_upload(files());
    ASSERT_TRUE(upload);
    send({std::move(*upload)});
    ASSERT_TRUE(frames_until([&] { return all_settled() && fs::exists(root_folder_ / "hedef" / "giden.bin"); }));
    EXPECT_EQ(content_of(root_folder_ / "hedef" / "giden.bin"), sent);
}

TEST_F(FilesEndToEnd, ARenameAnswerNumbersTheCopyAndAnAnswerForTheRestIsNotAskedAgain) {
    write(root_folder_ / "report.txt", "uzak");
    fs::create_directories(downloads_);
    write(downloads_ / "report.txt", "yerel");
    connect_and_open();
    ASSERT_TRUE(listed(root_folder_));

    download("report.txt");
    ASSERT_TRUE(frames_until([&] { return files().queue.soru.has_value(); }));
    frame();
    EXPECT_TRUE(conflict_dialog_shown());
    send({komut::Cevapla{files().apply_to_rest, kuyruk::Cakisma::YenidenAdlandir}});
    ASSERT_TRUE(frames_until([&] { return all_settled(); }));
    EXPECT_FALSE(conflict_dialog_shown());
    EXPECT_EQ(content_of(downloads_ / "report (1).txt"), "uzak");
    EXPECT_EQ(content_of(downloads_ / "report.txt"), "yerel");

    files().apply_to_rest = true;  // the dialog's check box
    download("report.txt");
    ASSERT_TRUE(frames_until([&] { return files().queue.soru.has_value(); }));
    send({komut::Cevapla{files().apply_to_rest, kuyruk::Cakisma::YenidenAdlandir}});
    ASSERT_TRUE(frames_until([&] { return fs::exists(downloads_ / "report (2).txt") && all_settled(); }));

    send({komut::Temizle{}});
    download("report.txt");
    ASSERT_TRUE(frames_until([&] { return fs::exists(downloads_ / "report (3).txt") && all_settled(); }));
    EXPECT_FALSE(files().queue.soru.has_value());
    EXPECT_FALSE(conflict_dialog_shown());
}

TEST_F(FilesEndToEnd, APausedLargeDownloadResumesFromItsPartialFileWhileTheBarMoves) {
    constexpr std::uint64_t size = 1ULL << 30;
    {
        std::ofstream big(root_folder_ / "buyuk.iso", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(size - 1));
        big.put('z');
    }
    connect_and_open();
    ASSERT_TRUE(listed(root_folder_));
    download("buyuk.iso");
    // The snapshots of a running file carry its progress.
    std::vector<std::uint64_t> seen;
    ASSERT_TRUE(frames_until([&] {
        const auto& queue = files().queue;
        if (!queue.ogeler.empty() && queue.ogeler[0].durum == OgeDurumu::Suruyor && queue.aktarilan > 0 &&
            (seen.empty() || seen.back() != queue.aktarilan)) {
            seen.push_back(queue.aktarilan);
        }
        return seen.size() >= 2;
    }));
    EXPECT_LT(seen.front(), seen.back());
    EXPECT_GT(queue_fraction(files().queue), 0.0F);

    send({komut::Duraklat{true}});
    ASSERT_TRUE(frames_until(
        [&] { return files().queue.duraklatildi && files().queue.ogeler[0].durum == OgeDurumu::Duraklatildi; }));
    const fs::path partial = downloads_ / "buyuk.iso.norvale-parca";
    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0U);
    EXPECT_LT(kept, size);

    send({komut::Duraklat{false}});
    ASSERT_TRUE(frames_until([&] { return all_settled(); }, 120s)) << host_->err();
    EXPECT_EQ(files().queue.ogeler[0].durum, OgeDurumu::Bitti) << files().queue.ogeler[0].mesaj;
    EXPECT_EQ(fs::file_size(downloads_ / "buyuk.iso"), size);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(FilesEndToEnd, NewFolderRenameAndTrashChangeTheHostsFolder) {
    write(root_folder_ / "eski.txt", "x");
    connect_and_open();
    ASSERT_TRUE(listed(root_folder_));
    const auto after_result = [&](kuyruk::KuyrukKomutu command, std::string_view name) {
        send({std::move(command)});
        return frames_until([&] { return shows_remote(name) && !files().listing_pending; });
    };
    EXPECT_TRUE(after_result(komut::KlasorOlustur{root_folder_.string(), "yeni klasör"}, "yeni klasör"));
    EXPECT_TRUE(fs::is_directory(root_folder_ / "yeni klasör"));
    EXPECT_TRUE(after_result(komut::AdDegistir{(root_folder_ / "eski.txt").string(), "yeni.txt"}, "yeni.txt"));
    EXPECT_TRUE(fs::exists(root_folder_ / "yeni.txt"));
    send({komut::Sil{(root_folder_ / "yeni.txt").string()}});
    EXPECT_TRUE(frames_until([&] { return !shows_remote("yeni.txt") && !files().listing_pending; }));
    EXPECT_FALSE(fs::exists(root_folder_ / "yeni.txt"));
    EXPECT_EQ(content_of(root_ / "paylasim" / "Trash" / "files" / "yeni.txt"), "x");
    EXPECT_FALSE(files().remote_error) << files().remote_error.value_or("");
}

}  // namespace
}  // namespace norvale::viewer_ui
