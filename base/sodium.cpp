#include "base/sodium.hpp"

#include <sodium.h>

#include "base/thread.hpp"

namespace norvale {

void ensure_sodium() {
    // A function-local static is initialised once, and other callers wait for it.
    static const bool ready = [] {
        if (::sodium_init() < 0) fatal("libsodium başlatılamadı");
        return true;
    }();
    (void)ready;
}

}  // namespace norvale
