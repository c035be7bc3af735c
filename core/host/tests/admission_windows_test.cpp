// How much a viewer's connection may make the host hold: small receive
// windows until the viewer is admitted, the program's own after.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rt/time.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::host::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t mib = 1024 * 1024;
// The most memory one viewer that has not been admitted may make the host
// hold in its receive buffers: twice the small connection window, since a
// buffer may take up to twice the bytes it holds.
constexpr std::size_t unadmitted_budget = 512 * 1024;
// How long a write the windows allow may take on loopback, at the most.
constexpr auto write_limit = 10s;

// Opens a bidirectional stream on `connection` and writes `size` bytes on it.
quic::Task<Result<void>> open_and_write(quic::Connection connection, std::size_t size) {
    auto opened = co_await connection.open_bi();
    if (!opened) co_return std::unexpected(opened.error());
    const Bytes data(size, 0x7e);
    auto written = co_await opened->send.write_all(data);
    if (!written) co_return std::unexpected(Error(written.error()));
    co_return Result<void>{};
}

class AdmissionWindows : public HostTest {};

// Viewers that open their control stream and then write on streams the host
// has no use for yet, without ever saying Hello: each may make the host hold
// the small connection window at most (in memory, twice that), not the
// program's 32 MiB.
TEST_F(AdmissionWindows, ViewerThatHasNotAuthenticatedGetsOnlySmallWindows) {
    HostTimings patient = fast_timings();
    patient.hello_wait = 10s;
    start([](config::Config&) {}, patient);
    auto door = run(bind_direct_listener(shared().server_config(), 0));
    ASSERT_TRUE(door) << door.error().full_text();
    const quic::Endpoint watched = door->endpoint;
    (void)rt::spawn(host_runtime->executor(), host_accept_loop(std::move(door->endpoint), wiring()));

    constexpr int viewers = 4;
    constexpr int streams_each = 4;
    std::vector<rt::JoinHandle<Result<void>>> writers;
    for (int v = 0; v < viewers; ++v) {
        auto attacker = viewer_at(door->port);
        ASSERT_TRUE(run(attacker->open_control()));
        for (int s = 0; s < streams_each; ++s) {
            writers.push_back(rt::spawn(host_runtime->executor(), open_and_write(attacker->connection(), mib)));
        }
    }
    ASSERT_TRUE(eventually([&] { return watched.stats().receive_buffer_bytes >= viewers * unadmitted_budget / 4; }));
    // Time for the writers to push all they may.
    std::this_thread::sleep_for(1s);
    EXPECT_LE(watched.stats().receive_buffer_bytes, viewers * unadmitted_budget);
}

// Once admitted, a viewer's streams take a write larger than the small
// windows that the host does not read: one opened before the admission and
// one opened after.
TEST_F(AdmissionWindows, AdmittedViewerGetsTheProgramsWindows) {
    start();
    auto admitted = viewer();
    ASSERT_TRUE(run(admitted->open_control()));
    auto early = rt::spawn(host_runtime->executor(), open_and_write(admitted->connection(), mib));
    ViewerScript script;
    script.password = control().one_time_password();
    ASSERT_TRUE(handshake(admitted, script).accepted.has_value());

    EXPECT_TRUE(run(rt::timeout(write_limit, open_and_write(admitted->connection(), 2 * mib))));
    EXPECT_TRUE(run(rt::timeout(write_limit, early.join())));
}

}  // namespace
}  // namespace norvale::host::testing
