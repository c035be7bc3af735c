// The remote actions that act on the whole computer: locking it and restarting it.
#pragma once

#include "base/error.hpp"

namespace norvale::platform {

// Locks the user's session.
Result<void> lock_workstation();

// Restarts the computer. The error reads as the translation of one of "Yeniden başlatma yetkisi
// alınamadı", "Yeniden başlatma yetkisi etkinleştirilemedi" or "Yeniden
// başlatma başlatılamadı", with the system's reason as its cause.
Result<void> restart_windows();

}  // namespace norvale::platform
