#include "core/rendezvous/reach_viewer.hpp"

#include <atomic>
#include <optional>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/host/service.hpp"
#include "rt/mpsc.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {
namespace {

constexpr std::string_view log_target = "norvale_core::host";

// One item per connection task that has ended; closed once every task has
// let go of its sender.
using Finished = rt::mpsc::UnboundedSender<std::monostate>;

quic::Task<void> reached(quic::Connection connection, host::AnnouncedViewer viewer,
                         std::shared_ptr<std::atomic<bool>> served, std::shared_ptr<host::HostShared> shared,
                         Finished finished) {
    // Without its token a connection is charged to its address.
    auto token = co_await host::connection_token(connection);
    std::optional<host::AnnouncedMark> mark;
    if (token) mark.emplace(shared->announced_connections().mark(*token, viewer));
    auto session = host::host_reached_task(std::move(connection), std::move(served), shared);
    co_await std::move(session);
    (void)finished.send(std::monostate{});
}

}  // namespace

quic::Task<void> host_reach_viewer(ViewerReach reach, std::shared_ptr<host::HostShared> shared) {
    const auto executor = co_await boost::asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + reach.window;
    const auto served = std::make_shared<std::atomic<bool>>(false);
    auto [finished_in, finished] = rt::mpsc::unbounded<std::monostate>();
    std::optional<Finished> finishing(std::move(finished_in));
    // The window counts arrivals: once it is over the endpoint admits no one
    // new, and accept() still delivers the handshakes that started in time,
    // then fails.
    bool admitting = true;
    for (bool waiting = true; waiting;) {
        auto window_left = rt::sleep(admitting ? deadline - std::chrono::steady_clock::now() : reach.window);
        auto accepting = reach.endpoint.accept();
        auto task_ending = finished.recv();
        auto event = co_await rt::first_of(std::move(window_left), std::move(accepting), std::move(task_ending));
        if (auto* connection = std::get_if<1>(&event)) {
            waiting = connection->has_value();  // else the endpoint delivers no more
            if (waiting) {
                (void)rt::spawn(executor, reached(std::move(**connection), reach.viewer, served, shared, *finishing));
            }
        } else if (event.index() == 0) {
            if (std::exchange(admitting, false)) reach.endpoint.stop_admitting();
        } else {
            // A failed or refused attempt does not use up the window.
            waiting = !served->load(std::memory_order_acquire);
        }
    }
    // The sessions that started in time run to their end on this endpoint,
    // which waits for no one else.
    reach.place.reset();
    finishing.reset();
    for (bool running = true; running;) {
        auto task_ending = finished.recv();
        running = (co_await std::move(task_ending)).has_value();
    }
    log::debug(log_target, "oturum uç noktası kapandı", {{"viewer_name", reach.viewer_name}});
    reach.endpoint.close(0, "");
}

}  // namespace norvale::rendezvous
