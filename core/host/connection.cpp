#include "core/host/connection.hpp"

#include <string>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/gunluk/gunluk.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/host/record_slot.hpp"
#include "core/host/session.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

constexpr std::string_view log_target = "norvale_core::host";

std::string end_text_of(const Result<SessionEnd>& end) {
    if (!end) return end.error().full_text();
    if (const auto* closed = std::get_if<quic::ConnectionClose>(&*end)) return closed->error.full_text();
    return std::string(dil::cevir("bağlantı kapandı"));
}

}  // namespace

quic::Task<bool> host_connection(std::string route, quic::Connection connection, std::shared_ptr<HostShared> shared) {
    const std::uint64_t session_id = config::random_u64();
    auto file_log = std::make_shared<gunluk::SessionFileLog>();
    auto record_slot = std::make_shared<SessionRecordSlot>();

    auto running = host_session(std::move(route), session_id, connection, shared, file_log, record_slot);
    const Result<SessionEnd> end = co_await std::move(running);
    std::string end_text = end_text_of(end);
    connection.close(0, "");

    auto record = record_slot->take();
    const bool admitted = record.has_value();
    if (record) {
        gunluk::complete_record(*record, *file_log, end_text);
        // The log is a file another process may keep locked.
        auto storing = rt::run_blocking_for(shared->timings().blocking_wait, [settings = shared->current_config(),
                                                                              record = std::move(*record)]() mutable {
            gunluk::gunluge_yaz(settings, std::move(record));
        });
        (void)co_await std::move(storing);
    }

    auto removed = shared->unregister_session(session_id);
    if (!removed) {
        log::debug(log_target, "oturum kurulmadan bitti", {{"reason", end_text}});
        co_return admitted;
    }
    // Dropping the last hold waits for the system's answer, so it is done on
    // the blocking pool; a system that does not answer in time gets it later.
    auto releasing = rt::run_blocking_for(
        shared->timings().blocking_wait,
        [awake = std::move(removed->awake)]() mutable { const platform::KeepAwake released = std::move(awake); });
    if (auto released = co_await std::move(releasing); !released) {
        log::warn(log_target, "uyanık tutma bırakılamadı", {{"reason", released.error().full_text()}});
    }
    shared->active_sessions().fetch_sub(1, std::memory_order_acq_rel);
    shared->send_event(host_event::SessionEnded{std::move(end_text), session_id});
    co_return admitted;
}

}  // namespace norvale::host
