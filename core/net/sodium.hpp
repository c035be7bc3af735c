// Start-up of libsodium for the modules that call it directly.
#pragma once

namespace norvale::net {

// Initialises libsodium once per process; a failure is an internal fault.
void ensure_sodium();

}  // namespace norvale::net
