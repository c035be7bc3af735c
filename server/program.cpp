#include "server/program.hpp"

#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include <boost/asio/signal_set.hpp>

#include "base/log.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "server/config.hpp"
#include "server/server.hpp"

namespace norvale::server {
namespace {

// Printed whatever the log filter, since a person needs it to set up the
// clients.
void print_listening(const Listening& listening) {
    std::printf("norvale-server dinliyor: port=%u relay_port=%u fingerprint=%s\n",
                static_cast<unsigned>(listening.port), static_cast<unsigned>(listening.relay_port),
                listening.fingerprint.c_str());
    std::fflush(stdout);
}

rt::awaitable<void> stop_signal(std::shared_ptr<rt::asio::signal_set> signals) {
    (void)co_await signals->async_wait(rt::asio::as_tuple(rt::asio::use_awaitable));
}

// The process's resident memory and the heap it has in use (what malloc has
// handed out and not been given back, its own mappings included), in KiB.
void print_memory() {
    std::size_t pages = 0;
    std::size_t resident_pages = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident_pages;
    const auto page_kib = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("norvale-server bellek: rss_kib=%zu heap_kib=%zu\n", resident_pages * page_kib,
                (heap.uordblks + heap.hblkhd) / 1024);
    std::fflush(stdout);
}

// Each SIGUSR1 prints the memory, so that an operator sees what the hosts
// held cost while the server runs.
rt::awaitable<void> memory_reports(std::shared_ptr<rt::asio::signal_set> signals) {
    for (;;) {
        const auto [error, signal] = co_await signals->async_wait(rt::asio::as_tuple(rt::asio::use_awaitable));
        if (error) co_return;
        print_memory();
    }
}

rt::awaitable<Result<void>> serve_until_stopped(Settings settings) {
    // Taken before the server says it listens, so that a stop signal from
    // then on ends it cleanly.
    const auto executor = co_await rt::asio::this_coro::executor;
    auto signals = std::make_shared<rt::asio::signal_set>(executor, SIGTERM, SIGINT);
    auto report_signals = std::make_shared<rt::asio::signal_set>(executor, SIGUSR1);
    auto serving = serve(std::move(settings), print_listening);
    auto stopping = stop_signal(signals);
    auto reporting = memory_reports(report_signals);
    auto ended = co_await rt::first_of(std::move(serving), std::move(stopping), std::move(reporting));
    if (ended.index() == 0) co_return std::move(std::get<0>(ended));
    log::info("server", "durdurma sinyali alındı; sunucu kapanıyor");
    co_return Result<void>{};
}

}  // namespace

int run_program(int argc, const char* const* argv) {
    std::signal(SIGPIPE, SIG_IGN);
    auto parsed = parse_command_line(argc, argv);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        std::fputs(early->text.c_str(), early->status == 0 ? stdout : stderr);
        return early->status;
    }
    auto& settings = std::get<Settings>(parsed);
    const auto filter = log::Filter::parse_strict(settings.file.log);
    if (!filter) {
        std::fputs("geçersiz günlük süzgeci\n", stderr);
        return 2;
    }
    log::set_filter(*filter);
    log::write_to_stdout(false);
    rt::Runtime runtime;
    const auto result = runtime.block_on(serve_until_stopped(std::move(settings)));
    if (!result) {
        log::error("server", "sunucu başlatılamadı", {{"error", result.error().full_text()}});
        return 1;
    }
    return 0;
}

}  // namespace norvale::server
