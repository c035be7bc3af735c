// Keeping a Linux desktop awake: a logind inhibitor lock against idle actions
// and sleep on the system bus, and, on the X display when there is one, the
// screen saver suspended so that the screen does not blank.
#include "core/platform/keep_awake.hpp"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "core/platform/linux/display/screen_connection.hpp"
#include "core/platform/linux/system/system_bus.hpp"

namespace norvale::platform {
namespace {

constexpr std::string_view log_target = "norvale_core::platform";

// Warns of a failure the first time it happens; later requests still try
// again. Used under the owner's lock, like the whole backend.
class FailureNote {
public:
    explicit FailureNote(std::string_view what) : what_(what) {}
    void report(const Error& error) {
        if (reported_) return;
        reported_ = true;
        log::warn(log_target, what_, {{"hata", error.full_text()}});
    }

private:
    std::string_view what_;
    bool reported_ = false;
};

// The inhibitor lasts as long as its descriptor is open.
Result<UniqueFd> take_inhibitor() {
    auto bus = SystemBus::connect();
    if (!bus) return std::unexpected(bus.error());
    return bus->call_for_fd({"org.freedesktop.login1",
                             "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager",
                             "Inhibit",
                             {"idle:sleep", "Norvale", "Uzak oturum sürüyor", "block"}});
}

// A connection of our own on which the screen saver stays suspended: the
// server lifts the suspension when we ask or when the connection closes.
// Nothing when the process has no X display.
Result<std::shared_ptr<x11::ScreenConnection>> suspend_screen_saver() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    auto x = x11::ScreenConnection::open();
    if (!x) return std::unexpected(x.error());
    xcb_connection_t* c = (*x)->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) return fail("X sunucusunda MIT-SCREEN-SAVER yok");
    // Suspending came with version 1.1; asking an older server would be a protocol error.
    const auto version = x11::reply(xcb_screensaver_query_version_reply(
        c, xcb_screensaver_query_version(c, XCB_SCREENSAVER_MAJOR_VERSION, XCB_SCREENSAVER_MINOR_VERSION), nullptr));
    if (!version || version->server_major_version < 1 ||
        (version->server_major_version == 1 && version->server_minor_version < 1)) {
        return fail("X sunucusunda MIT-SCREEN-SAVER 1.1 yok");
    }
    if (auto error = x11::reply(xcb_request_check(c, xcb_screensaver_suspend_checked(c, 1)))) {
        return fail("ScreenSaverSuspend reddedildi (X hata " + std::to_string(error->error_code) + ")");
    }
    return std::move(*x);
}

class LinuxAwakeBackend final : public AwakeBackend {
public:
    void request() override {
        if (auto inhibitor = take_inhibitor()) {
            inhibitor_ = std::move(*inhibitor);
        } else {
            inhibitor_failure_.report(inhibitor.error());
        }
        if (auto display = suspend_screen_saver()) {
            display_ = std::move(*display);
        } else {
            saver_failure_.report(display.error());
        }
    }

    void release() override {
        inhibitor_.reset();
        if (display_) {
            // A connection the server has dropped fails here quietly; so does its suspension.
            xcb_connection_t* c = display_->get();
            xcb_screensaver_suspend(c, 0);
            xcb_flush(c);
            display_.reset();
        }
    }

private:
    UniqueFd inhibitor_;
    std::shared_ptr<x11::ScreenConnection> display_;
    FailureNote inhibitor_failure_{"uyku engeli alınamadı"};
    FailureNote saver_failure_{"ekran koruyucu askıya alınamadı"};
};

}  // namespace

std::unique_ptr<AwakeBackend> system_awake_backend() { return std::make_unique<LinuxAwakeBackend>(); }

}  // namespace norvale::platform
