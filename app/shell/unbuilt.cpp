#include "app/shell/unbuilt.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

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
#include "base/text.hpp"

namespace norvale::app {
namespace {

constexpr std::string_view parent_variable = "QEL_CIZICI_EBEVEYN";
constexpr int parent_wait_ms = 10000;

std::atomic<bool> g_relaunched{false};

struct Started {
    std::string app_name = "Uygulama";
    std::filesystem::path log_file;
};
Started& started() {
    static Started s;
    return s;
}

// A decimal process id with an optional leading "+", at most 2^32 - 1.
std::optional<std::uint32_t> parse_parent_pid(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(std::string(text));
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Waits until the process ends or the time is up; a process that is already
// gone is not waited for.
void wait_for_process_end(std::uint32_t pid, int limit_ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return;
    pollfd ended{fd, POLLIN, 0};
    while (::poll(&ended, 1, limit_ms) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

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
            log::info("norvale", "güncelleme durumu", {{"durum", *text}});
            shown = std::move(text);
        }
        settled = update_settled(handle);
        std::unique_lock hold(redraws.lock);
        if (!settled && !redraws.requested.wait_until(hold, deadline, [&] { return redraws.count != seen; })) return;
        seen = redraws.count;
    }
}

}  // namespace

void start_renderer(const RendererSettings& settings) {
    auto& s = started();
    s.app_name = settings.app_name;
    std::string lower = text::to_lower(settings.app_name);
    s.log_file = settings.data_dir / (lower + ".log");

    const char* parent = std::getenv(std::string(parent_variable).c_str());
    if (parent == nullptr || !text::is_valid_utf8(parent)) return;
    const auto pid = parse_parent_pid(parent);
    if (!pid) return;
    ::unsetenv(std::string(parent_variable).c_str());
    g_relaunched.store(true);
    const char* renderer = std::getenv("QEL_CIZICI");
    const std::string_view renderer_text =
        renderer != nullptr && text::is_valid_utf8(renderer) ? std::string_view(renderer) : "?";
    log::info("qel_cizici::secim", fmt::format("Çizici değiştirilerek yeniden başlatıldı ({}); önceki süreç ({}) "
                                               "bekleniyor.",
                                               renderer_text, *pid));
    wait_for_process_end(*pid, parent_wait_ms);
}

bool was_relaunched() { return g_relaunched.load(); }

void fatal_report(std::string_view message) {
    const auto& s = started();
    log::error("qel_cizici::gunluk", fmt::format("Başlatılamadı: {}", message));
    std::string text = fmt::format("{} başlatılamadı:\n\n{}", s.app_name, message);
    if (!s.log_file.empty()) text += fmt::format("\n\nAyrıntılar: {}", s.log_file.string());
    print_error_line(text);
    std::_Exit(1);
}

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
