// The one start-up of libsodium for every module that calls it.
#pragma once

namespace norvale {

// Initialises libsodium once per process, safely from any thread; every
// caller returns only after the library is ready. A failure is an internal
// fault and ends the process through the fatal report.
void ensure_sodium();

}  // namespace norvale
