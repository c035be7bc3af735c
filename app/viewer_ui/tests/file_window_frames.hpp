// The file window run in a test's process as the viewer window runs it:
// the viewer's state with a real session and its transfer queue, frame by
// frame on a headless toolkit context. Mixed into a fixture that provides
// the host (`Base`).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/kit/widgets.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/files_window.hpp"
#include "app/viewer_ui/local_folder.hpp"
#include "app/viewer_ui/rules.hpp"
#include "app/viewer_ui/state.hpp"
#include "core/viewer/viewer.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "rt/asio.hpp"
#include "tests/support/queue_session.hpp"

namespace norvale::viewer_ui::testing {

template <class Base>
class FileWindowFrames : public Base {
protected:
    // Connects to `target` with `password` (the viewer's data in `home`,
    // its received files in `downloads`) and opens the file window as the
    // toolbar's button does, once the host allows browsing.
    void connect_and_open(const rt::Executor& executor, const config::DataDir& home, std::string_view target_text,
                          const std::string& password, const std::filesystem::path& downloads) {
        auto target = config::parse_target(std::string(target_text));
        ui_.emplace(make_viewer_ui(target, password, std::nullopt, config::Config{}, downloads));
        auto handle = viewer::start_viewer(
            executor, home, config::Config{}, target, session_options(*ui_), [] {},
            std::make_shared<kuyruk::testing::QueueViewerServices>(
                executor,
                kuyruk::KuyrukSureleri{.liste = std::chrono::seconds(10), .yukleme_onayi = std::chrono::seconds(20)}));
        reset_for_new_session(
            *ui_, SessionEnds{std::move(handle.commands), std::move(handle.shared), std::move(handle.events)},
            downloads);
        ASSERT_TRUE(frames_until([&] { return is_connected(*ui_) && ui_->files.browse_allowed; }));
        ui_->files.open = true;
        load_folder(ui_->files);
        send({request_listing(ui_->files, "")});
    }

    // One frame as the viewer window runs it: the events, then the file window.
    void frame() {
        if (ui_->session.events) {
            while (auto next = ui_->session.events->try_recv()) {
                send_viewer_commands(ui_->session.commands, apply_event(*ui_, *next, Clock::now()).commands);
            }
        }
        context_.run_pass({ui_yazilim::Rect{0, 0, 1280, 780}, {}}, 1, [&] {
            if (is_connected(*ui_)) send_viewer_commands(ui_->session.commands, dosyalar_window(kit_, ui_->files));
        });
    }
    bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void send(std::vector<kuyruk::KuyrukKomutu> commands) {
        std::vector<viewer::ViewerCommand> batch;
        for (auto& next : commands) batch.emplace_back(viewer::viewer_command::Queue{std::move(next)});
        send_viewer_commands(ui_->session.commands, std::move(batch));
    }

    DosyalarUi& files() { return ui_->files; }
    bool listed(const std::filesystem::path& folder) {
        return frames_until([&] {
            return files().remote_listing && files().remote_listing->path == folder.string() &&
                   !files().listing_pending;
        });
    }
    bool shows_remote(std::string_view name) {
        return files().remote_listing &&
               std::ranges::any_of(files().remote_listing->entries, [&](const auto& e) { return e.name == name; });
    }

    std::optional<ViewerUi> ui_;
    qel_cizici::UiContext context_;
    kit::Ui kit_{context_, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
};

}  // namespace norvale::viewer_ui::testing
