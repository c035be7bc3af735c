#include "app/shell/unbuilt.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/kurulum/beside.hpp"
#include "app/kurulum/download.hpp"
#include "app/kurulum/status_text.hpp"
#include "app/shell/console.hpp"
#include "app/shell/options.hpp"
#include "app/shell/session_features.hpp"
#include "app/update/check.hpp"
#include "app/update/status.hpp"
#include "app/viewer_ui/window.hpp"
#include "base/log.hpp"
#include "core/config/targets.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace norvale::app {
namespace {

constexpr std::string_view log_target = "norvale";
// The window icon's side in pixels.
constexpr std::uint32_t brand_icon_size = 256;

// A window whose only content is its one line, until its subsystem is built.
class LineWindow final : public qel_cizici::Uygulama {
public:
    LineWindow(std::string line, std::function<void()> each_frame)
        : line_(std::move(line)), each_frame_(std::move(each_frame)) {}

    void update(qel_cizici::UiContext& /*ui*/) override {
        constexpr ImGuiWindowFlags flags =
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##satir", nullptr, flags);
        ImGui::TextUnformatted(line_.c_str());
        ImGui::End();
        if (each_frame_) each_frame_();
    }

private:
    std::string line_;
    std::function<void()> each_frame_;
};

struct WindowSwitches {
    bool ortala = false;
    bool pano_kisayollari = false;
    bool kalici = false;
};

// Prints the window's one line and shows it in a window of its own until
// the user closes it; `each_frame` runs after every pass of the window's UI.
Result<void> window_not_built(std::string_view window, std::string title, WindowSwitches switches,
                              std::function<void(qel_cizici::UiContext&)> on_start = {},
                              std::function<void()> each_frame = {}) {
    const std::string line = fmt::format("{} henüz yapılmadı", window);
    print_line(line);
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = brand::BRAND->product_name;
    pencere.gorunum.title = std::move(title);
    pencere.gorunum.icon =
        qel_cizici::WindowIcon{brand_icon_size, brand_icon_size, brand::brand_icon_rgba(brand_icon_size)};
    pencere.ortala = switches.ortala;
    pencere.pano_kisayollari = switches.pano_kisayollari;
    pencere.kalici = switches.kalici;
    auto run = qel_cizici::cizici_ile_calistir(std::move(pencere), [&](qel_cizici::UiContext& ui) {
        kit::tema_uygula(ui);  // the brand's look and fonts that hold every letter of the line
        if (on_start) on_start(ui);
        return std::make_unique<LineWindow>(line, std::move(each_frame));
    });
    if (!run) return fail(run.error().full_text());
    return {};
}

// Repaint requests of the threads that outlive no window but start before
// it: they reach the window's UI once there is one.
struct WindowRepaints {
    std::mutex lock;
    const qel_cizici::UiContext* ui = nullptr;

    void attach(const qel_cizici::UiContext* context) {
        const std::lock_guard hold(lock);
        ui = context;
    }
    void request() {
        const std::lock_guard hold(lock);
        if (ui != nullptr) ui->request_repaint(std::chrono::milliseconds(0));
    }
};

// The main window's start for the update: the files a former update left
// beside the executable deleted, then thread "surum" when the address allows.
update::UpdateCheckHandle start_update(const std::shared_ptr<WindowRepaints>& repaints) {
    const auto executable = kurulum::running_executable();
    if (executable) kurulum::remove_update_leftovers(*executable);
    const std::string address = brand::BRAND->update_url;
    const https::Agent agent{.user_agent = fmt::format("Norvale/{}", program_version)};
    auto redraw = [repaints] { repaints->request(); };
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

// Stands in for the window's update line: logs each new status text.
class UpdateLine {
public:
    void show() {
        if (auto text = kurulum::update_status_text(update::update_status()); text && text != shown_) {
            log::info(log_target, "güncelleme durumu", {{"durum", *text}});
            shown_ = std::move(text);
        }
    }

private:
    std::optional<std::string> shown_;
};

// The support-access document for `--destek`. The institution sign-in is
// not part of this program yet, so there is never a session to ask with:
// the warning is logged and the window tells the user the host will be
// asked to approve. An address target would ask without a device ID.
bool support_document_for(const config::ConnectTarget& /*target*/) {
    log::warn("norvale_core::viewer", "destek erişim belgesi alınamadı", {{"reason", "Kurumsal oturum açık değil"}});
    return false;
}

}  // namespace

Result<void> run_overlay_window() {
    return window_not_built("Kopyalama uyarı penceresi", brand::BRAND->product_name, {.pano_kisayollari = true});
}

Result<void> run_viewer_window(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings,
                               std::string target, std::optional<std::string> password, bool destek) {
    auto parsed = config::parse_target(target);
    const bool document_failed = destek && !support_document_for(parsed);
    auto pencere = viewer_ui::viewer_window_settings(parsed);
    auto creator = viewer_ui::viewer_window_creator({.runtime = std::move(runtime),
                                                     .home = std::move(home),
                                                     .settings = std::move(settings),
                                                     .target = std::move(parsed),
                                                     .password = password.value_or(std::string()),
                                                     .support_document = std::nullopt,
                                                     .support_document_failed = document_failed,
                                                     .services = viewer_services});
    auto run = qel_cizici::cizici_ile_calistir(std::move(pencere), std::move(creator));
    if (!run) return fail(run.error().full_text());
    return {};
}

Result<void> run_main_window(std::unique_ptr<rt::Runtime>, config::Config) {
    auto repaints = std::make_shared<WindowRepaints>();
    const auto update = start_update(repaints);  // kept for the window's life
    auto line = std::make_shared<UpdateLine>();
    auto shown = window_not_built(
        "Ana pencere", brand::BRAND->product_name, {.ortala = true, .pano_kisayollari = true, .kalici = true},
        [repaints](const qel_cizici::UiContext& ui) { repaints->attach(&ui); }, [line] { line->show(); });
    repaints->attach(nullptr);  // the update's threads may outlive the window
    return shown;
}

}  // namespace norvale::app
