// Displays and modes on XRandR: outputs with a CRTC are the displays, the
// output name is the device name, and a fitted mode is set on the output's
// CRTC (growing or shrinking the screen around it) until it is restored.
#include <xcb/randr.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/log.hpp"
#include "core/platform/display.hpp"
#include "core/platform/linux/display/mode_record.hpp"
#include "core/platform/linux/display/screen_connection.hpp"
#include "core/platform/linux/system/runtime_dir.hpp"

namespace norvale::platform {
namespace {

using x11::reply;
using x11::ScreenConnection;

constexpr std::string_view kLog = "norvale_core::platform::display";

// This process's saved modes. What is still fitted when the process ends in
// order is put back then; after a crash, the next start does it.
class ProcessModes {
public:
    ~ProcessModes();
    template <class F>
    auto with_record(F&& f) {
        std::lock_guard lock(mutex_);
        return f(record_);
    }

private:
    std::mutex mutex_;
    x11::ModeRecord record_{private_runtime_dir(), ::getpid()};
};

ProcessModes& process_modes() {
    static ProcessModes modes;
    return modes;
}

// $DISPLAY, the display every connection here goes to.
std::string display_name() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

// The output and its CRTC state, read together.
struct OutputState {
    xcb_randr_output_t output = XCB_NONE;
    xcb_randr_crtc_t crtc = XCB_NONE;
    x11::Reply<xcb_randr_get_screen_resources_current_reply_t> resources{nullptr, &std::free};
    x11::Reply<xcb_randr_get_output_info_reply_t> info{nullptr, &std::free};
    x11::Reply<xcb_randr_get_crtc_info_reply_t> crtc_info{nullptr, &std::free};
};

std::optional<OutputState> read_output(ScreenConnection& x, const std::string& name) {
    xcb_connection_t* c = x.get();
    OutputState state;
    state.resources = reply(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr));
    if (!state.resources) return std::nullopt;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(state.resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(state.resources.get());
    for (int i = 0; i < count; ++i) {
        auto info = reply(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], state.resources->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE) continue;
        const std::string output_name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                      static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (output_name != name) continue;
        state.output = outputs[i];
        state.crtc = info->crtc;
        state.crtc_info = reply(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, state.resources->config_timestamp), nullptr));
        state.info = std::move(info);
        if (!state.crtc_info) return std::nullopt;
        return state;
    }
    return std::nullopt;
}

const xcb_randr_mode_info_t* find_mode(const OutputState& state, xcb_randr_mode_t id) {
    const auto* modes = xcb_randr_get_screen_resources_current_modes(state.resources.get());
    const int count = xcb_randr_get_screen_resources_current_modes_length(state.resources.get());
    for (int i = 0; i < count; ++i) {
        if (modes[i].id == id) return &modes[i];
    }
    return nullptr;
}

bool quarter_turn(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

DisplayMode as_display_mode(const xcb_randr_mode_info_t& mode, std::uint16_t rotation, std::uint32_t depth) {
    const double frames = static_cast<double>(mode.htotal) * mode.vtotal;
    DisplayMode m{mode.width, mode.height, depth, frames > 0 ? mode.dot_clock / frames : 0};
    if (quarter_turn(rotation)) std::swap(m.width, m.height);
    return m;
}

double screen_scale(const ScreenConnection& x) {
    const xcb_screen_t* s = x.screen();
    if (s->width_in_millimeters == 0) return 1;
    const double dpi = s->width_in_pixels * 25.4 / s->width_in_millimeters;
    return dpi >= 1 ? dpi / 96 : 1;
}

// Sets `mode` on the output's CRTC, resizing the screen to the bounding box of
// every CRTC first when it grows and afterwards when it shrinks.
std::uint8_t apply_mode(ScreenConnection& x, const OutputState& state, xcb_randr_mode_t mode, std::uint32_t width,
                        std::uint32_t height, const x11::SavedMode* screen) {
    xcb_connection_t* c = x.get();
    const xcb_randr_get_crtc_info_reply_t& crtc = *state.crtc_info;
    std::uint32_t need_w = crtc.x + width, need_h = crtc.y + height;
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(state.resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(state.resources.get()); ++i) {
        if (crtcs[i] == state.crtc) continue;
        auto other = reply(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], state.resources->config_timestamp), nullptr));
        if (!other || other->mode == XCB_NONE) continue;
        need_w = std::max<std::uint32_t>(need_w, other->x + other->width);
        need_h = std::max<std::uint32_t>(need_h, other->y + other->height);
    }
    const double scale = screen_scale(x);
    const auto target_w = static_cast<std::uint16_t>(screen ? screen->screen_width : need_w);
    const auto target_h = static_cast<std::uint16_t>(screen ? screen->screen_height : need_h);
    const auto mm_w = screen ? screen->screen_width_mm : static_cast<std::uint32_t>(target_w * 25.4 / (96 * scale));
    const auto mm_h = screen ? screen->screen_height_mm : static_cast<std::uint32_t>(target_h * 25.4 / (96 * scale));
    const bool grows = target_w > x.screen()->width_in_pixels || target_h > x.screen()->height_in_pixels;
    auto resize = [&] { xcb_randr_set_screen_size(c, x.root(), target_w, target_h, mm_w, mm_h); };
    if (grows) resize();
    const auto* outputs = xcb_randr_get_crtc_info_outputs(&crtc);
    auto result = reply(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, state.crtc, XCB_CURRENT_TIME, state.resources->config_timestamp, crtc.x, crtc.y,
                                  mode, crtc.rotation,
                                  static_cast<std::uint32_t>(xcb_randr_get_crtc_info_outputs_length(&crtc)), outputs),
        nullptr));
    if (!result) return 0xFF;
    if (!grows && result->status == XCB_RANDR_SET_CONFIG_SUCCESS) resize();
    xcb_flush(c);
    return result->status;
}

// Puts the output back to its saved mode and screen size; the RandR status.
int put_back(const x11::SavedMode& saved) {
    auto x = ScreenConnection::open();
    const auto state = x ? read_output(**x, saved.output) : std::nullopt;
    const xcb_randr_mode_info_t* mode = state ? find_mode(*state, saved.mode) : nullptr;
    return mode ? apply_mode(**x, *state, saved.mode, mode->width, mode->height, &saved) : 0xFF;
}

ProcessModes::~ProcessModes() {
    // Too late to log: the process is ending.
    for (const auto& saved : record_.take_all()) (void)put_back(saved);
}

}  // namespace

// X has no per-process scaling of coordinates: everything is already in
// physical pixels, so there is nothing to set up.
void ensure_dpi_awareness() {}

std::vector<MonitorInfo> list_monitors() {
    auto x = ScreenConnection::open();
    if (!x) return {};
    return number_monitors(x11::active_displays(**x));
}

std::optional<MonitorInfo> refresh_monitor(const MonitorInfo& current) {
    return find_monitor(list_monitors(), current);
}

std::optional<std::string> monitor_device_name(const MonitorInfo& monitor) {
    auto x = ScreenConnection::open();
    if (!x) return std::nullopt;
    const auto entries = x11::active_displays(**x);
    const DisplayEntry* entry = x11::entry_for(entries, monitor);
    if (!entry) return std::nullopt;
    return entry->device_name;
}

Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> fit_display_mode(const MonitorInfo& monitor,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height,
                                                                                const MonitorInfo& limit) {
    using Fitted = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const auto device = monitor_device_name(monitor);
    if (!device) return fail("ekran aygıtı bulunamadı");
    ensure_dpi_awareness();
    auto x = ScreenConnection::open();
    if (!x) return fail(x.error().wrap("geçerli ekran kipi okunamadı"));
    const auto target = fit_target(width, height, screen_scale(**x), limit);

    const auto state = read_output(**x, *device);
    const xcb_randr_mode_info_t* current_info = state ? find_mode(*state, state->crtc_info->mode) : nullptr;
    if (!current_info) return fail("geçerli ekran kipi okunamadı: RandR");
    const std::uint32_t depth = (*x)->screen()->root_depth;
    const std::uint16_t rotation = state->crtc_info->rotation;
    const DisplayMode current = as_display_mode(*current_info, rotation, depth);

    std::vector<DisplayMode> modes;
    std::vector<xcb_randr_mode_t> ids;
    const auto* output_modes = xcb_randr_get_output_info_modes(state->info.get());
    for (int i = 0; i < xcb_randr_get_output_info_modes_length(state->info.get()); ++i) {
        if (const auto* info = find_mode(*state, output_modes[i])) {
            modes.push_back(as_display_mode(*info, rotation, depth));
            ids.push_back(info->id);
        }
    }
    const auto chosen = choose_display_mode(modes, current, target);
    if (!chosen || (chosen->width == current.width && chosen->height == current.height)) return Fitted{};
    const auto index = static_cast<std::size_t>(std::find_if(modes.begin(), modes.end(),
                                                             [&](const DisplayMode& m) {
                                                                 return m.width == chosen->width &&
                                                                        m.height == chosen->height &&
                                                                        m.frequency == chosen->frequency;
                                                             }) -
                                                modes.begin());
    const xcb_screen_t* s = (*x)->screen();
    const x11::SavedMode saved{display_name(),          *device,
                               current_info->id,        s->width_in_pixels,
                               s->height_in_pixels,     s->width_in_millimeters,
                               s->height_in_millimeters};
    // Recorded before the change, so that not even a crash leaves the mode fitted.
    if (auto recorded = process_modes().with_record([&](x11::ModeRecord& r) { return r.remember(saved); }); !recorded) {
        return fail(recorded.error().wrap("ekran kipi kaydedilemedi"));
    }
    const std::uint8_t status = apply_mode(**x, *state, ids[index], chosen->width, chosen->height, nullptr);
    if (status != XCB_RANDR_SET_CONFIG_SUCCESS) return fail(fmt::format("ekran kipi değiştirilemedi ({})", status));
    log::info(kLog, "uzak çözünürlük pencereye uyduruldu",
              {{"w", chosen->width}, {"h", chosen->height}, {"dev", *device}});
    return Fitted{std::pair{chosen->width, chosen->height}};
}

void restore_display_mode(const MonitorInfo& monitor) {
    const auto device = monitor_device_name(monitor);
    if (!device) return;
    const auto saved = process_modes().with_record([&](x11::ModeRecord& r) { return r.take(display_name(), *device); });
    // Nothing saved: the display was not changed and is in its own mode.
    const int rc = saved ? put_back(*saved) : XCB_RANDR_SET_CONFIG_SUCCESS;
    log::info(kLog, "ekran çözünürlüğü eski hâline döndü", {{"dev", *device}, {"rc", rc}});
}

void restore_leftover_display_modes() {
    const auto folder = private_runtime_dir();
    if (!folder) return;
    for (const auto& saved : x11::take_leftover_modes(*folder, display_name())) {
        const int rc = put_back(saved);
        log::info(kLog, "ekran çözünürlüğü eski hâline döndü", {{"dev", saved.output}, {"rc", rc}});
    }
}

}  // namespace norvale::platform
