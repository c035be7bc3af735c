// The clipboard through a real session and the real X selections: the built
// program as a headless host on display A, and the real viewer with the
// program's session features in this process on display B, so that the two
// clipboards are apart as on two computers. xclip plays the other
// applications that copy and paste on either display.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/session_features.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/viewer.hpp"
#include "rt/runtime.hpp"
#include "tests/e2e/two_homes.hpp"
#include "tests/support/threads.hpp"

namespace norvale::e2e {
namespace {

namespace fs = std::filesystem;
namespace ve = viewer::viewer_event;
namespace vc = viewer::viewer_command;
using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::EnvChange;
using testing::eventually;

const fs::path xclip = "/usr/bin/xclip";

void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string file_uri(const fs::path& path) { return "file://" + path.string(); }

class E2eClipboard : public TwoHomes {
protected:
    // The host's settings get `extra`; it starts on display A (the fixture's
    // server), then display B is started for the viewer.
    void start_both(std::string_view extra = "") {
        write_host_settings(extra);
        display_a_ = x_->display();
        ::setenv("NORVALE_DOWNLOADS", host_downloads().c_str(), 1);
        host_ = start_host();
        const std::string password = banner_password(*host_);
        ASSERT_FALSE(password.empty()) << host_->out();

        display_b_ = std::make_unique<testing::XvfbServer>("640x480x24");
        ASSERT_TRUE(display_b_->running());
        ::setenv("NORVALE_DOWNLOADS", viewer_downloads().c_str(), 1);
        ::setenv("NORVALE_HOME", viewer_home(0).c_str(), 1);
        runtime_ = std::make_unique<rt::Runtime>(rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
        viewer::ViewerOptions options;
        options.password = password;
        options.video = proto::VideoSettings{
            .display = 0, .max_fps = 30, .quality = proto::Quality::Balanced, .max_width = 1280, .show_cursor = false};
        options.share_clipboard = true;
        config::Config settings;
        settings.display_name = "izleyici";
        viewer_.emplace(viewer::start_viewer(
            runtime_->executor(), settings, config::parse_target(direct_target()), options, [] {},
            app::viewer_services(runtime_->executor())));
        ASSERT_TRUE(next_event<ve::Permissions>().has_value()) << "no session";
        std::this_thread::sleep_for(500ms);  // both watchers have started
    }

    void TearDown() override {
        if (viewer_) {
            viewer::send_viewer_command(viewer_->commands, vc::Disconnect{});
            (void)next_event<ve::Ended>();
            viewer_.reset();
        }
        copies_.clear();
        if (runtime_) runtime_->shutdown();
        runtime_.reset();
        display_b_.reset();
        if (host_) stop_host(host_);
        ::unsetenv("NORVALE_DOWNLOADS");
        ::unsetenv("NORVALE_HOME");
        TwoHomes::TearDown();
    }

    fs::path host_downloads() const { return root_ / "host-indirilenler"; }
    fs::path viewer_downloads() const { return root_ / "izleyici-indirilenler"; }
    std::vector<EnvChange> on(const std::string& display) const { return {{"DISPLAY", display}}; }

    // Another application on `display` copies `data` in `target`; it owns
    // the clipboard until the test ends or someone else copies.
    void copy(const std::string& display, std::string data, const std::string& target = "UTF8_STRING") {
        copies_.push_back(std::make_unique<ChildProgram>(
            xclip, std::vector<std::string>{"-quiet", "-selection", "clipboard", "-t", target, "-i"}, on(display),
            std::move(data)));
    }
    // Another application's paste on `display`.
    std::optional<std::string> paste(const std::string& display, const std::string& target = "UTF8_STRING") const {
        const testing::ProgramResult result =
            testing::run_program(xclip, {"-selection", "clipboard", "-t", target, "-o"}, on(display));
        if (result.status != 0) return std::nullopt;
        return result.out;
    }

    // The next event of kind E that `wanted` accepts; earlier ones are dropped.
    template <class E>
    std::optional<E> next_event(std::function<bool(const E&)> wanted = nullptr, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = viewer_->events.recv_for(deadline - std::chrono::steady_clock::now());
            if (!event) return std::nullopt;
            if (auto* found = std::get_if<E>(&*event); found && (!wanted || wanted(*found))) return *found;
            if (auto* info = std::get_if<ve::Info>(&*event)) infos_.push_back(info->text);
        }
        return std::nullopt;
    }
    std::optional<std::string> next_info(std::string_view prefix, std::chrono::milliseconds limit = 20s) {
        auto info = next_event<ve::Info>([&](const ve::Info& e) { return e.text.starts_with(prefix); }, limit);
        if (!info) return std::nullopt;
        return info->text;
    }

    void press(proto::KeyCode key, bool pressed) const {
        viewer::send_viewer_input(viewer_->commands, proto::input::Key{key, pressed});
    }

    std::string display_a_;
    std::unique_ptr<ChildProgram> host_;
    std::unique_ptr<testing::XvfbServer> display_b_;
    std::unique_ptr<rt::Runtime> runtime_;
    std::optional<viewer::ViewerHandle> viewer_;
    std::vector<std::unique_ptr<ChildProgram>> copies_;
    std::vector<std::string> infos_;
};

// Text copied on either side is pasted on the other, non-Latin text and a
// text larger than one X request (sent in INCR chunks) too.
TEST_F(E2eClipboard, TextTravelsBothWays) {
    start_both();
    const std::string greeting = "Merhaba dünya — 日本語, ğüşiöç";
    copy(display_a_, greeting);
    EXPECT_TRUE(eventually([&] { return paste(display_b_->display()) == greeting; }, 20s))
        << paste(display_b_->display()).value_or("(nothing)");

    const std::string answer = "Здравствуйте, ευχαριστώ";
    copy(display_b_->display(), answer);
    EXPECT_TRUE(eventually([&] { return paste(display_a_) == answer; }, 20s))
        << paste(display_a_).value_or("(nothing)");

    std::string large;
    for (int i = 0; large.size() < 1024 * 1024; ++i) large += "satır " + std::to_string(i) + " ğüşiöç\n";
    copy(display_a_, large);
    EXPECT_TRUE(eventually([&] { return paste(display_b_->display()) == large; }, 30s));
    const std::string large_back = large + "geri";
    copy(display_b_->display(), large_back);
    EXPECT_TRUE(eventually([&] { return paste(display_a_) == large_back; }, 30s));
}

// Files copied on the host are announced, fetched on request into
// "Pano/<id>" of the viewer's download folder and put on its clipboard.
TEST_F(E2eClipboard, HostFilesArePastedOnTheViewer) {
    start_both();
    const fs::path source = root_ / "host-dosyalar";
    put(source / "rapor.pdf", "rapor içeriği");
    put(source / "klasör" / "alt" / "not.txt", "not");
    copy(display_a_, file_uri(source / "rapor.pdf") + "\r\n" + file_uri(source / "klasör") + "\r\n", "text/uri-list");
    const auto announced =
        next_event<ve::RemoteClipboardFiles>([](const ve::RemoteClipboardFiles& e) { return e.files.has_value(); });
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(announced->files->names, (std::vector<std::string>{"rapor.pdf", "klasör"}));
    EXPECT_EQ(announced->files->count, 2u);

    viewer::send_viewer_command(viewer_->commands, vc::RequestClipboardFiles{});
    EXPECT_EQ(next_info("Uzak dosyalar"), "Uzak dosyalar panonuza kopyalandı — yapıştırabilirsiniz");
    const fs::path pano = viewer_downloads() / "Pano";
    ASSERT_TRUE(fs::is_directory(pano));
    const fs::path folder = fs::directory_iterator(pano)->path();
    EXPECT_EQ(folder.filename().string().size(), 16u);
    EXPECT_EQ(slurp(folder / "rapor.pdf"), "rapor içeriği");
    EXPECT_EQ(slurp(folder / "klasör" / "alt" / "not.txt"), "not");
    EXPECT_TRUE(eventually(
        [&] {
            const auto listed = paste(display_b_->display(), "text/uri-list");
            return listed && listed->find("/rapor.pdf") != std::string::npos &&
                   listed->find(folder.filename().string()) != std::string::npos;
        },
        10s))
        << paste(display_b_->display(), "text/uri-list").value_or("(nothing)");
}

// Files copied on the viewer reach the host's clipboard through the paste
// shortcut, which the host gets typed once it has them.
TEST_F(E2eClipboard, ViewerFilesArePastedOnTheHost) {
    start_both();
    const fs::path source = root_ / "izleyici-dosyalar";
    put(source / "sunum.odp", std::string(300 * 1024, 'x'));
    copy(display_b_->display(), file_uri(source / "sunum.odp") + "\r\n", "text/uri-list");

    // Until the viewer's watcher has reported the files the shortcut goes
    // to the host as keys; from then on it starts the paste upload.
    bool uploading = false;
    for (int attempt = 0; attempt < 40 && !uploading; ++attempt) {
        press(proto::KeyCode::ControlLeft, true);
        press(proto::KeyCode::V, true);
        press(proto::KeyCode::V, false);
        press(proto::KeyCode::ControlLeft, false);
        uploading = next_info("Dosyalar karşı tarafa", 500ms).has_value();
    }
    ASSERT_TRUE(uploading) << ::testing::PrintToString(infos_);
    EXPECT_EQ(next_info("Dosyalar kopyalandı"), "Dosyalar kopyalandı ve yapıştırıldı")
        << ::testing::PrintToString(infos_);

    const fs::path pano = host_downloads() / "Pano";
    ASSERT_TRUE(fs::is_directory(pano));
    const fs::path folder = fs::directory_iterator(pano)->path();
    EXPECT_EQ(slurp(folder / "sunum.odp"), std::string(300 * 1024, 'x'));
    EXPECT_TRUE(
        eventually([&] { return paste(display_a_, "text/uri-list") == file_uri(folder / "sunum.odp") + "\r\n"; }, 10s))
        << paste(display_a_, "text/uri-list").value_or("(nothing)");
}

// A host that does not share its clipboard sends nothing of it, and has no
// files for the viewer's request.
TEST_F(E2eClipboard, AHostWithoutClipboardSharingSendsNothing) {
    start_both(R"(, "clipboard_sync": false)");
    copy(display_a_, "paylaşılmaz");
    const fs::path source = root_ / "host-dosyalar";
    put(source / "a.txt", "a");
    std::this_thread::sleep_for(300ms);
    copy(display_a_, file_uri(source / "a.txt") + "\r\n", "text/uri-list");
    EXPECT_FALSE(
        next_event<ve::RemoteClipboardFiles>([](const ve::RemoteClipboardFiles& e) { return e.files.has_value(); }, 3s)
            .has_value());
    EXPECT_EQ(paste(display_b_->display()), std::nullopt);
    viewer::send_viewer_command(viewer_->commands, vc::RequestClipboardFiles{});
    EXPECT_EQ(next_info("Uzak panoda"), "Uzak panoda dosya yok");
}

}  // namespace
}  // namespace norvale::e2e
