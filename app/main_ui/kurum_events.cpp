#include "app/main_ui/kurum_events.hpp"

#include <algorithm>
#include <utility>

#include "app/main_ui/device_text.hpp"
#include "app/main_ui/services.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/kurumsal/cevrimici.hpp"
#include "rt/task.hpp"

namespace norvale::main_ui {
namespace {

constexpr std::string_view log_target = "norvale::main_ui";

void apply(DevicePages& devices, kurum_event::OnlineDevices answer) {
    devices.online_ids = {std::make_move_iterator(answer.ids.begin()), std::make_move_iterator(answer.ids.end())};
}

}  // namespace

void take_kurum_events(rt::mpsc::Receiver<KurumEvent>& events, DevicePages& devices) {
    for (;;) {
        auto next = events.try_recv();
        if (!next) return;
        std::visit([&](auto&& event) { apply(devices, std::forward<decltype(event)>(event)); }, std::move(*next));
    }
}

std::optional<std::vector<std::string>> online_round(const config::Config& settings, Clock::time_point last_check,
                                                     Clock::time_point now) {
    if (text::trim_space(settings.server).empty()) return std::nullopt;
    // A check ahead of now gives a negative wait, which is not yet due too.
    if (now - last_check < online_round_interval) return std::nullopt;
    // The shared book's records join these once the window keeps the book.
    std::vector<std::string> ids;
    for (const auto& device : settings.devices) {
        if (is_device_id(device.target)) ids.push_back(config::normalize_target(device.target));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

rt::awaitable<void> kurum_online_task(config::Config settings, std::vector<std::string> ids,
                                      rt::mpsc::UnboundedSender<KurumEvent> events) {
    auto asking = kurum::cevrimici_cihazlar(std::move(settings), std::move(ids));
    auto online = co_await std::move(asking);
    if (!online) {
        log::debug(log_target, "çevrimiçi sorgusu başarısız: " + online.error().full_text());
        co_return;
    }
    events.send(kurum_event::OnlineDevices{std::move(*online)});
    request_main_repaint();
}

void start_online_round(rt::Runtime& runtime, const config::Config& settings, Clock::time_point& last_check,
                        const rt::mpsc::UnboundedSender<KurumEvent>& events, Clock::time_point now) {
    auto ids = online_round(settings, last_check, now);
    if (!ids) return;
    last_check = now;
    if (ids->empty()) return;
    (void)rt::spawn(runtime.executor(),
                    kurum_online_task(config::clone_config(settings), std::move(*ids), events));  // runs detached
}

}  // namespace norvale::main_ui
