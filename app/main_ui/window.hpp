// The main window: its whole state `MainUi`, the frame that runs once per
// pass (what arrived, the periodic jobs, the rail and the content, the
// newest notice, the dialogs) and the seams the pages plug into.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ads/banner.hpp"
#include "app/kit/widgets.hpp"
#include "app/main_ui/devices_page.hpp"
#include "app/main_ui/events.hpp"
#include "app/main_ui/kurum_events.hpp"
#include "app/main_ui/state.hpp"
#include "app/main_ui/this_device.hpp"
#include "app/update/check.hpp"
#include "core/cihazlar/bilinen.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/gunluk/gunluk.hpp"
#include "core/host/host_control.hpp"
#include "core/host/host_event.hpp"
#include "qel-cizici/kopru/uygulama.hpp"
#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"

namespace norvale::main_ui {

// Touched only on the window's thread; other threads reach it through the
// relay channel, the update check's shared state and the raise flag.
struct MainUi {
    // First, so that it goes last: the channels and tasks below belong to it.
    std::unique_ptr<rt::Runtime> runtime;
    config::DataDir home;
    host::HostControl host;
    rt::mpsc::Receiver<host::HostEvent> host_events;  // relayed by the background loop
    // The tray's handlers get clones of the sender.
    rt::mpsc::UnboundedSender<TrayCommand> tray_tx;
    rt::mpsc::Receiver<TrayCommand> tray_rx;
    // The institution tasks get clones of the sender.
    rt::mpsc::UnboundedSender<KurumEvent> kurum_tx;
    rt::mpsc::Receiver<KurumEvent> kurum_rx;

    config::Config config;
    config::Config settings_draft;  // the settings page's working copy
    std::vector<cihazlar::BilinenCihaz> known_devices;
    std::vector<gunluk::Kayit> history;  // newest first
    KurumState kurum{};                  // the session, the shared book, the sign-in

    Section section = Section::cihazlar;
    DevicePages devices{};
    ThisDeviceInputs this_device{};
    HostState host_state;
    update::UpdateCheckHandle update_check;
    UpdateNotices update_notices{};
    std::optional<std::string> update_line{};  // the update status last logged

    std::string version{};  // the program's, for the update notice
    Clock::time_point started_at{};
    Clock::time_point last_check{};  // of the online query; starts a minute back

    // Set from the raise listener's thread; the frame brings the window forward.
    std::shared_ptr<std::atomic<bool>> raise_asked = std::make_shared<std::atomic<bool>>(false);
    // The request on screen and since when, for the answers' guard.
    std::optional<std::uint64_t> prompt_request{};
    Clock::time_point prompt_since{};
};

// The pages' seams: the rail's content and the content area's, drawn each
// frame; the rail shows the brand's logo once it is loaded.
void draw_navigation(kit::Ui& ui, MainUi& state, bool right_to_left, std::optional<ui_yazilim::TextureId> logo);
void main_content(kit::Ui& ui, MainUi& state, const UpdateCheckCopy& check);

// The rail's exact width.
inline constexpr float rail_width = 226;
// How often the window repaints without input.
inline constexpr std::chrono::milliseconds idle_repaint{400};
inline constexpr std::chrono::milliseconds copying_repaint{150};
inline constexpr std::chrono::milliseconds prompt_repaint{500};
// How long closing waits for the sessions to see their viewers go.
inline constexpr std::chrono::seconds session_end_wait{2};

class MainWindow final : public qel_cizici::Uygulama {
public:
    MainWindow(kit::Ui ui, MainUi state) : ui_(std::move(ui)), state_(std::move(state)) {}

    void update(qel_cizici::UiContext& context) override;
    // Ends the incoming sessions and gives them up to 2 s, so that their
    // records and close reasons are written before the runtime goes.
    void on_exit() override;

    const MainUi& state() const { return state_; }

private:
    void take_host_events(qel_cizici::UiContext& context, Clock::time_point now);
    void take_kurum_events(Clock::time_point now);
    void bring_forward(qel_cizici::UiContext& context) const;
    void take_tray_commands(qel_cizici::UiContext& context);
    UpdateCheckCopy take_update_check(Clock::time_point now);
    void load_logo(qel_cizici::UiContext& context);
    void sync_banner(qel_cizici::UiContext& context);
    void draw_panels(const UpdateCheckCopy& check);
    void draw_toast() const;
    void approval_step(qel_cizici::UiContext& context, Clock::time_point now);

    kit::Ui ui_;
    MainUi state_;
    std::optional<ui_yazilim::TextureId> logo_;  // the brand's logo, loaded by the first frame
    std::optional<ads::AdsBannerState> banner_;  // the announcements, from the first frame on
};

}  // namespace norvale::main_ui
