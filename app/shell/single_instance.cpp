#include "app/shell/single_instance.hpp"

#include <thread>

#include "base/log.hpp"

namespace norvale::app {

platform::SingleInstance norvale_instance_lock() { return platform::single_instance_lock("Norvale"); }

KilitSonucu tek_ornek_kilidi_al(bool relaunched, GuardTimings timings, const LockAttempt& attempt) {
    auto first = attempt();
    if (first.first) return {KilitSonucu::Tur::Kilitli, std::move(first.lock)};
    if (!relaunched) return {KilitSonucu::Tur::ZatenCalisiyor, std::nullopt};
    const auto deadline = std::chrono::steady_clock::now() + timings.limit;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log::warn("norvale", "tek örnek kilidi alınamadı; yeniden başlatma kilitsiz sürüyor");
            return {KilitSonucu::Tur::Kilitsiz, std::nullopt};
        }
        std::this_thread::sleep_for(timings.retry);
        auto again = attempt();
        if (again.first) return {KilitSonucu::Tur::Kilitli, std::move(again.lock)};
    }
}

}  // namespace norvale::app
