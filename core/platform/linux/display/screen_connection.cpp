#include "core/platform/linux/display/screen_connection.hpp"

#include <xcb/randr.h>

#include <optional>
#include <string>

namespace norvale::platform::x11 {

Result<std::shared_ptr<ScreenConnection>> ScreenConnection::open() {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (const int error = xcb_connection_has_error(connection); error != 0) {
        xcb_disconnect(connection);
        return fail("X sunucusuna bağlanılamadı (xcb hata " + std::to_string(error) + ")");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(connection);
        return fail("X ekranı bulunamadı");
    }
    return std::shared_ptr<ScreenConnection>(new ScreenConnection(connection, it.data));
}

ScreenConnection::~ScreenConnection() { xcb_disconnect(connection_); }

bool root_is_bgrx(const ScreenConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    if (x.screen()->root_depth != 24 && x.screen()->root_depth != 32) return false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == x.screen()->root_depth) return f.data->bits_per_pixel == 32;
    }
    return false;
}

namespace {

// The output's shown area, or nothing for an output that shows nothing.
std::optional<DisplayEntry> output_entry(xcb_connection_t* c, xcb_randr_output_t id, xcb_timestamp_t stamp,
                                         xcb_randr_output_t primary_output) {
    auto output = reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, id, stamp), nullptr));
    if (!output || output->crtc == XCB_NONE) return std::nullopt;
    auto crtc = reply(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, stamp), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get()));
    DisplayEntry entry;
    entry.device_name.assign(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get())));
    entry.left = crtc->x;
    entry.top = crtc->y;
    entry.width = crtc->width;
    entry.height = crtc->height;
    entry.primary = id == primary_output;
    return entry;
}

// The outputs RandR shows; without a primary among them, the one at the
// origin counts as primary.
std::vector<DisplayEntry> randr_displays(ScreenConnection& x) {
    xcb_connection_t* c = x.get();
    std::vector<DisplayEntry> entries;
    auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version) return entries;
    auto resources = reply(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr));
    auto primary = reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, x.root()), nullptr));
    const xcb_randr_output_t primary_output = primary ? primary->output : XCB_NONE;
    if (!resources) return entries;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    bool any_primary = false;
    for (int i = 0; i < count; ++i) {
        auto entry = output_entry(c, outputs[i], resources->config_timestamp, primary_output);
        if (!entry) continue;
        any_primary = any_primary || entry->primary;
        entries.push_back(std::move(*entry));
    }
    if (!any_primary) {
        for (DisplayEntry& e : entries) e.primary = e.left == 0 && e.top == 0;
    }
    return entries;
}

}  // namespace

std::vector<DisplayEntry> active_displays(ScreenConnection& x) {
    std::vector<DisplayEntry> entries = randr_displays(x);
    if (entries.empty()) {
        entries.push_back({"screen", 0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels, true});
    }
    return entries;
}

const DisplayEntry* entry_for(const std::vector<DisplayEntry>& entries, const MonitorInfo& monitor) {
    for (const DisplayEntry& e : entries) {
        if (monitor_id(e.device_name) == monitor.id) return &e;
    }
    for (const DisplayEntry& e : entries) {
        if (e.left == monitor.left && e.top == monitor.top) return &e;
    }
    return nullptr;
}

}  // namespace norvale::platform::x11
