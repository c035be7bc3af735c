#include "app/shell/unbuilt.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kurulum/beside.hpp"
#include "app/kurulum/download.hpp"
#include "app/kurulum/status_text.hpp"
#include "app/shell/console.hpp"
#include "app/shell/options.hpp"
#include "app/update/check.hpp"
#include "app/update/status.hpp"
#include "base/log.hpp"

namespace norvale::app {
namespace {

constexpr std::string_view log_target = "norvale";

Result<void> window_not_built(std::string_view window) {
    print_line(fmt::format("{} henüz yapılmadı", window));
    return {};
}

// The main window's redraw requests, until there is a window to draw.
struct Redraws {
    std::mutex lock;
    std::condition_variable requested;
    std::uint64_t count = 0;

    void request() {
        {
            const std::lock_guard hold(lock);
            ++count;
        }
        requested.notify_all();
    }
};

// The main window's start for the update: the files a former update left
// beside the executable deleted, then thread "surum" when the address allows.
update::UpdateCheckHandle start_update(const std::shared_ptr<Redraws>& redraws) {
    const auto executable = kurulum::running_executable();
    if (executable) kurulum::remove_update_leftovers(*executable);
    const std::string address = brand::BRAND->update_url;
    const https::Agent agent{.user_agent = fmt::format("Norvale/{}", program_version)};
    auto redraw = [redraws] { redraws->request(); };
    auto start_download = [=](const std::string& version) {
        kurulum::start_download({.version = version,
                                 .update_address = address,
                                 .package = kurulum::package_for_this_system(),
                                 .executable = executable,
                                 .agent = agent,
                                 .on_change = redraw});
    };
    return update::start_update_check({.address = address,
                                       .agent = agent,
                                       .own_version = std::string(program_version),
                                       .redraw = redraw,
                                       .start_download = std::move(start_download)});
}

bool update_settled(const update::UpdateCheckHandle& handle) {
    {
        const std::lock_guard hold(handle.state->lock);
        if (handle.state->state.checks_done == 0) return false;
    }
    const auto status = update::update_status();
    return !std::holds_alternative<update::Downloading>(status) && !std::holds_alternative<update::Installing>(status);
}

// Stands in for the window's update line: logs each new status text until
// the first check has ended and no download runs, or the wait is over.
void show_update_until_settled(const update::UpdateCheckHandle& handle, Redraws& redraws) {
    constexpr auto wait_limit = std::chrono::seconds(20);  // past the manifest's 15 s
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    std::optional<std::string> shown;
    std::uint64_t seen = 0;
    for (bool settled = false; !settled;) {
        if (auto text = kurulum::update_status_text(update::update_status()); text && text != shown) {
            log::info(log_target, "güncelleme durumu", {{"durum", *text}});
            shown = std::move(text);
        }
        settled = update_settled(handle);
        std::unique_lock hold(redraws.lock);
        if (!settled && !redraws.requested.wait_until(hold, deadline, [&] { return redraws.count != seen; })) return;
        seen = redraws.count;
    }
}

}  // namespace

Result<void> run_overlay_window() { return window_not_built("Kopyalama uyarı penceresi"); }

Result<void> run_viewer_window(std::unique_ptr<rt::Runtime>, config::Config, std::string, std::optional<std::string>,
                               bool) {
    return window_not_built("İzleyici penceresi");
}

Result<void> run_main_window(std::unique_ptr<rt::Runtime>, config::Config) {
    auto redraws = std::make_shared<Redraws>();
    const auto update = start_update(redraws);  // kept for the window's life
    auto shown = window_not_built("Ana pencere");
    if (update::check_may_start(brand::BRAND->update_url)) show_update_until_settled(update, *redraws);
    return shown;
}

}  // namespace norvale::app
