// What the tests of this module share: a runtime per test and settings
// that point at a scripted server.
#pragma once

#include <memory>
#include <string>

#include "core/config/config.hpp"
#include "core/rendezvous/connection.hpp"
#include "core/rendezvous/tests/scripted_server.hpp"
#include "proto/frame.hpp"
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

namespace norvale::rendezvous::testing {

// A client's rendezvous connection and the server's side of it.
struct Joined {
    RendezvousConnection client;
    ServerPeer server;
};

// Connects to `server` and waits until it has taken the stream, which the
// client opens with a KeepAlive the server reads.
inline quic::Task<Result<Joined>> join(ScriptedServer& server) {
    auto connecting = rendezvous_connect(settings_for(server));
    auto client = co_await std::move(connecting);
    if (!client) co_return fail(std::move(client.error()));
    auto opening = proto::write_client_msg(client->send, proto::client_msg::KeepAlive{});
    if (auto opened = co_await std::move(opening); !opened) co_return fail(std::move(opened.error()));
    auto accepting = server.accept();
    auto peer = co_await std::move(accepting);
    if (!peer) co_return fail(std::move(peer.error()));
    auto reading = peer->read();
    if (auto first = co_await std::move(reading); !first) co_return fail(std::move(first.error()));
    co_return Joined{std::move(*client), std::move(*peer)};
}

}  // namespace norvale::rendezvous::testing
