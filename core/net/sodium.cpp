#include "core/net/sodium.hpp"

#include <sodium.h>

#include "base/thread.hpp"

namespace norvale::net {

void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) fatal("libsodium başlatılamadı");
        return true;
    }();
    (void)ready;
}

}  // namespace norvale::net
