// What the tests of this module share: a runtime per test and settings
// that point at a scripted server.
#pragma once

#include <memory>
#include <string>

#include "core/config/config.hpp"
#include "core/rendezvous/tests/scripted_server.hpp"
#include "rt/runtime.hpp"

namespace norvale::rendezvous::testing {

// Runs `task` to its end on a runtime of its own.
template <class T>
rt::FlatResult<T> run(rt::awaitable<T> task) {
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    return runtime.block_on(std::move(task));
}

// Settings of a host or viewer whose server is `server`, pinned when `pin`.
inline config::Config settings_for(const ScriptedServer& server, bool pin = true) {
    config::Config settings;
    settings.id = "123456789";
    settings.secret = "gizli";
    settings.display_name = "masa";
    settings.server = server.address();
    if (pin) settings.server_fingerprint = server.fingerprint();
    return settings;
}

}  // namespace norvale::rendezvous::testing
