// The single-instance guard of the main mode: one main window per user
// session; a second start finds the first, and a process relaunched by the
// renderer library waits a bounded time for its parent to let go.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/platform/system.hpp"

namespace norvale::app {

// The guard's outcome: the lock held (Kilitli), a relaunched child that
// gave up waiting (Kilitsiz), or another main-mode process running.
struct KilitSonucu {
    // The system's own names for the outcomes.
    enum class Tur { Kilitli, Kilitsiz, ZatenCalisiyor };  // NOLINT(readability-identifier-naming)
    Tur tur = Tur::Kilitli;
    // Held while the main window runs; absent when the lock could not be made at all.
    std::optional<platform::InstanceLock> kilit;
};

// How often a relaunched child tries again, and for how long.
struct GuardTimings {
    std::chrono::milliseconds retry{200};
    std::chrono::milliseconds limit{15000};  // from the first failed attempt, on the monotonic clock
};

// One attempt at the lock; the platform's "Norvale" lock unless a test gives its own.
using LockAttempt = std::function<platform::SingleInstance()>;
platform::SingleInstance norvale_instance_lock();

// Takes the lock once. A process that is not `relaunched` and finds it held
// gets ZatenCalisiyor; a relaunched one tries again every `retry` until it
// gets it (Kilitli) or the limit is reached, when it logs the warning
// "tek örnek kilidi alınamadı; yeniden başlatma kilitsiz sürüyor" and gets
// Kilitsiz. The time is checked before each pause, so a lock let go is
// taken within one `retry`.
KilitSonucu tek_ornek_kilidi_al(bool relaunched, GuardTimings timings = {},
                                const LockAttempt& attempt = norvale_instance_lock);

}  // namespace norvale::app
