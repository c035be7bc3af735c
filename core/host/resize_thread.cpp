#include "core/host/resize_thread.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/host/threads.hpp"
#include "core/platform/display.hpp"

namespace norvale::host {
namespace {

constexpr std::string_view log_target = "norvale_core::host";
constexpr auto quiet_before_applying = std::chrono::milliseconds(250);

// The last request of a burst: each one that arrives within the quiet time
// of the one before replaces it.
ResizeRequest last_of_burst(rt::mpsc::Receiver<ResizeRequest>& requests, ResizeRequest first) {
    ResizeRequest last = first;
    while (auto next = requests.recv_for(quiet_before_applying)) {
        last = *next;
    }
    return last;
}

// The display this thread changed, as it was before the first change.
class ModeChange {
public:
    explicit ModeChange(const DisplayModes& modes) : modes_(modes) {}

    void restore() {
        if (active_) {
            modes_.restore(before_);
            active_ = false;
        }
    }
    // Puts back a changed display that is not `current`.
    void leave_unless(const platform::MonitorInfo& current) {
        if (active_ && before_.id != current.id) {
            restore();
        }
    }
    const platform::MonitorInfo& limit_for(const platform::MonitorInfo& current) const {
        return active_ ? before_ : current;
    }
    void note_changed(const platform::MonitorInfo& before) {
        if (!active_) {
            before_ = before;
            active_ = true;
        }
    }

private:
    const DisplayModes& modes_;
    platform::MonitorInfo before_;
    bool active_ = false;
};

}  // namespace

void resize_thread(rt::mpsc::Receiver<ResizeRequest> requests, std::shared_ptr<CurrentDisplay> display,
                   HostMsgSender messages, DisplayModes modes) {
    ModeChange change(modes);
    bool notified = false;
    while (std::optional<ResizeRequest> first = requests.blocking_recv()) {
        const ResizeRequest wish = last_of_burst(requests, *first);
        if (wish.width == 0 || wish.height == 0) {
            change.restore();
            continue;
        }
        const platform::MonitorInfo current = display->get();
        change.leave_unless(current);
        const platform::MonitorInfo limit = change.limit_for(current);
        const auto fitted = modes.fit(current, wish.width, wish.height, limit);
        if (fitted) {
            if (fitted->has_value()) {
                change.note_changed(limit);
            }
            continue;
        }
        const std::string reason = fitted.error().full_text();
        log::warn(log_target, dil::yer_tutuculari_doldur("çözünürlük değiştirilemedi: {}", {std::string_view(reason)}));
        if (!notified) {
            messages.send(proto::host_msg::Notice{dil::yer_tutuculari_doldur(
                dil::cevrilecek("Uzak çözünürlük değiştirilemedi: {}"), {std::string_view(reason)})});
            notified = true;
        }
    }
    change.restore();
}

ResizeSender spawn_resize_thread(std::shared_ptr<CurrentDisplay> display, HostMsgSender messages, DisplayModes modes) {
    return spawn_fed_session_thread<ResizeRequest>("norvale-resize", "çözünürlük iş parçacığı", &resize_thread,
                                                   std::move(display), std::move(messages), std::move(modes));
}

}  // namespace norvale::host
