#include "core/host/listener_rules.hpp"

#include <cerrno>
#include <utility>

#include "base/text.hpp"
#include "core/dil/dil.hpp"

namespace norvale::host {

std::optional<std::string_view> registration_blocker(bool accept_incoming, std::string_view server) {
    if (!accept_incoming) {
        return dil::cevir("Gelen bağlantılar kapalı");
    }
    if (text::is_blank(server)) {
        return dil::cevir("Sunucu ayarlanmadı (yalnızca doğrudan IP)");
    }
    return std::nullopt;
}

ListenerPlan plan_listener(std::optional<std::uint16_t> current_port, bool accept_incoming, bool direct_listen,
                           std::uint16_t direct_port) {
    const std::optional<std::uint16_t> wanted =
        accept_incoming && direct_listen ? std::optional(direct_port) : std::nullopt;
    if (current_port == wanted) {
        return {};
    }
    return {.close_current = current_port.has_value(), .bind_port = wanted};
}

std::vector<std::uint16_t> fallback_ports(std::uint16_t port) {
    if (port == 0) {
        return {};
    }
    if (port == 65535) {
        return {65535};
    }
    std::vector<std::uint16_t> ports;
    for (std::uint32_t candidate = port + 1u; candidate <= port + 4u && candidate <= 65535; ++candidate) {
        ports.push_back(static_cast<std::uint16_t>(candidate));
    }
    return ports;
}

bool is_address_in_use(const Error& error) {
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
        if (e->os_code() == EADDRINUSE) {
            return true;
        }
    }
    return false;
}

BindSchedule::BindSchedule(std::uint16_t port, Clock::time_point start, ListenerTimings timings)
    : port_(port),
      busy_pause_(timings.busy_pause),
      deadline_(start + timings.busy_window),
      fallbacks_(fallback_ports(port)) {}

BindSchedule::Attempt BindSchedule::first() const { return {.port = port_, .pause = {}}; }

std::optional<BindSchedule::Attempt> BindSchedule::after_failure(Error error, Clock::time_point now) {
    if (!on_fallbacks_) {
        const bool busy = is_address_in_use(error);
        failure_ = std::move(error);
        if (!busy) {
            return std::nullopt;
        }
        if (now < deadline_) {
            return Attempt{.port = port_, .pause = busy_pause_};
        }
        on_fallbacks_ = true;
    }
    if (next_fallback_ == fallbacks_.size()) {
        return std::nullopt;
    }
    return Attempt{.port = fallbacks_[next_fallback_++], .pause = {}};
}

std::optional<std::string_view> bound_port_notice(std::uint16_t configured, std::uint16_t bound) {
    if (configured == 0 || bound == configured) {
        return std::nullopt;
    }
    return dil::cevir("Seçilen port kullanımda; yedek port kullanılıyor. Adres Bu Cihaz ekranında yazıyor.");
}

std::string_view bind_failure_notice() {
    return dil::cevir("Aynı ağdan doğrudan bağlantı açılamadı; başka bir uygulama açık olabilir.");
}

}  // namespace norvale::host
