#include "app/main_ui/start.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/kurulum/beside.hpp"
#include "app/kurulum/download.hpp"
#include "app/main_ui/background.hpp"
#include "app/main_ui/services.hpp"
#include "app/main_ui/window.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/system.hpp"
#include "qel-cizici/kopru/calistir.hpp"
#include "rt/task.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t icon_size = 256;

std::optional<std::string_view> section_variable() {
    const char* value = std::getenv("NORVALE_SECTION");
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

// The files a former update left beside the executable go, then thread
// "surum" starts when the address is an exact "https://" one.
update::UpdateCheckHandle start_update(const std::string& version) {
    const auto executable = kurulum::running_executable();
    if (executable) kurulum::remove_update_leftovers(*executable);
    const std::string address = brand::BRAND->update_url;
    const https::Agent agent{.user_agent = fmt::format("Norvale/{}", version)};
    auto start_download = [=](const std::string& newer) {
        kurulum::start_download({.version = newer,
                                 .update_address = address,
                                 .package = kurulum::package_for_this_system(),
                                 .executable = executable,
                                 .agent = agent,
                                 .on_change = request_main_repaint});
    };
    return update::start_update_check({.address = address,
                                       .agent = agent,
                                       .own_version = version,
                                       .redraw = request_main_repaint,
                                       .start_download = std::move(start_download)});
}

void spawn_background(rt::Runtime& runtime, rt::mpsc::Receiver<host::HostEvent> events,
                      rt::mpsc::UnboundedSender<host::HostEvent> relay) {
    const std::string title = brand::BRAND->product_name;
    BackgroundParts parts{.events = std::move(events),
                          .relay = std::move(relay),
                          .overlay = std::make_unique<overlay::OverlayWriter>(),
                          .raise_window = [title] { platform::raise_window(title); },
                          .repaint = request_main_repaint};
    (void)rt::spawn(runtime.executor(), main_ui_background_task(std::move(parts)));  // runs detached
}

qel_cizici::PencereAyarlari window_options() {
    const brand::Brand& b = *brand::BRAND;
    qel_cizici::PencereAyarlari options;
    options.baslik = b.product_name;
    options.gorunum.title = b.product_name;
    options.gorunum.icon = qel_cizici::WindowIcon{icon_size, icon_size, brand::brand_icon_rgba(icon_size)};
    options.gorunum.inner_size = qel_cizici::WindowSize{1000, 700};
    options.gorunum.min_inner_size = qel_cizici::WindowSize{820, 580};
    options.ortala = true;
    options.pano_kisayollari = true;
    options.kalici = true;
    return options;
}

// The first online query is due at once, even on a clock that started
// less than a minute ago.
Clock::time_point a_minute_back(Clock::time_point now) {
    return now.time_since_epoch() > 60s ? now - 60s : Clock::time_point();
}

// Every field at its first value; the records loaded from `home`.
MainUi initial_state(std::unique_ptr<rt::Runtime> runtime, const config::Config& settings, const MainWindowStart& start,
                     host::HostHandle& host, rt::mpsc::Receiver<host::HostEvent> host_events) {
    auto [tray_tx, tray_rx] = rt::mpsc::unbounded<TrayCommand>();
    auto [kurum_tx, kurum_rx] = rt::mpsc::unbounded<KurumEvent>();
    MainUi ui{
        .runtime = std::move(runtime),
        .home = start.home,
        .host = host.control,
        .host_events = std::move(host_events),
        .tray_tx = std::move(tray_tx),
        .tray_rx = std::move(tray_rx),
        .kurum_tx = std::move(kurum_tx),
        .kurum_rx = std::move(kurum_rx),
        .config = config::clone_config(settings),
        .settings_draft = config::clone_config(settings),
        .known_devices = cihazlar::bilinen_cihazlari_yukle(start.home),
        .history = gunluk::gunlugu_yukle(start.home),
        .kurum = {.session = kurum::oturumu_yukle(start.home), .book = kurum::defteri_yukle(start.home)},
        .section = start_section(section_variable(), !settings.devices.empty()),
        .host_state = {.host_status = std::string(dil::cevir("Başlatılıyor…"))},
        .update_check = start_update(start.version),
        .version = start.version,
        .started_at = Clock::now(),
    };
    ui.last_check = a_minute_back(Clock::now());
    start_kurum_request(*ui.runtime, settings, ui.kurum_tx);
    return ui;
}

// Runs the window until it closes; `state` moves into it once it exists.
Result<void> run_window(std::shared_ptr<std::optional<MainUi>> state) {
    // A second start of the program raises this window through the listener;
    // without one (no private runtime folder) it is not raised.
    std::unique_ptr<platform::RaiseListener> raising =
        platform::listen_for_raise(brand::BRAND->product_name, [flag = (*state)->raise_asked] {
            flag->store(true);
            request_main_repaint();
        }).value_or(nullptr);
    auto run = qel_cizici::cizici_ile_calistir(window_options(), [state](qel_cizici::UiContext& context) {
        kit::Theme theme = kit::tema_uygula(context);
        fill_repaint_cell(context);
        auto window = std::make_unique<MainWindow>(kit::Ui(context, *brand::BRAND, theme), std::move(**state));
        state->reset();
        return window;
    });
    raising.reset();  // listening ends with the window
    if (!run) return fail(run.error().full_text());
    return {};
}

}  // namespace

Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, config::Config settings, MainWindowStart start) {
    auto publisher = std::make_shared<config::ConfigPublisher>(start.home, config::clone_config(settings));
    auto started = start.start_host(runtime->executor(), std::move(publisher));
    if (!started) return fail(started.error());
    auto [relay, host_events] = rt::mpsc::unbounded<host::HostEvent>();
    spawn_background(*runtime, std::move(started->events), std::move(relay));
    return run_window(std::make_shared<std::optional<MainUi>>(
        initial_state(std::move(runtime), settings, start, *started, std::move(host_events))));
}

}  // namespace norvale::main_ui
