#include "base/thread.hpp"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/children.hpp"

namespace norvale {
namespace {

std::string current_thread_name() {
    std::array<char, 16> buf{};
    ::pthread_getname_np(::pthread_self(), buf.data(), buf.size());
    return buf.data();
}

TEST(ThreadName, CutToFifteenBytesOnWholeCharacters) {
    struct Case {
        std::string_view name;
        std::string expected;
    };
    for (const auto& c : {Case{"norvale-rt", "norvale-rt"}, Case{"norvale-clipboard", "norvale-clipboa"},
                          Case{"yoklama-çizici-1", "yoklama-çizici"}}) {  // 'ç' spans bytes 9-10
        std::string seen;
        std::thread([&] {
            set_current_thread_name(c.name);
            seen = current_thread_name();
        }).join();
        EXPECT_EQ(seen, c.expected);
    }
}

// How a forked child that runs `body` ended, and what it wrote to standard
// error.
struct ChildEnd {
    int status = 0;
    std::string error_output;
};
ChildEnd run_child(const std::function<void()>& body) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        body();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    ChildEnd end;
    std::array<char, 256> buf{};
    for (ssize_t n; (n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0;) end.error_output.append(buf.data(), n);
    ::close(pipe_fds[0]);
    EXPECT_EQ(::waitpid(pid, &end.status, 0), pid);
    return end;
}

TEST(Fatal, ReportsAndExitsWithCodeOne) {
    const ChildEnd end = run_child([] {
        set_fatal_hook([](std::string_view) { ::write(STDERR_FILENO, "hook\n", 5); });
        fatal("durum bozuk");
    });
    EXPECT_EQ(WEXITSTATUS(end.status), 1);
    EXPECT_NE(end.error_output.find("norvale: durum bozuk\n"), std::string::npos) << end.error_output;
    EXPECT_NE(end.error_output.find("hook\n"), std::string::npos) << end.error_output;
}

// In a child that the system refuses every thread: the refusal is an error
// with the system's text and code, and the body is destroyed unrun.
TEST(DetachedThread, ARefusedThreadIsAnErrorWithTheSystemsText) {
    testing::run_in_children(1, [](int) {
        if (!testing::refuse_new_threads()) return 10;
        auto witness = std::make_shared<bool>(false);
        auto started =
            try_start_detached_thread("norvale-deneme", "deneme başlatılamadı", [witness] { *witness = true; });
        if (started) return 11;
        const std::string expected = "deneme başlatılamadı: " + std::string(std::strerror(EAGAIN));
        if (started.error().full_text() != expected || started.error().os_code() != EAGAIN) {
            std::fprintf(stderr, "%s\n", started.error().full_text().c_str());
            return 12;
        }
        return witness.use_count() == 1 && !*witness ? 0 : 13;
    });
}

// The thread that may not fail ends the process with the refusal's text.
TEST(DetachedThread, ARefusedThreadThatMayNotFailEndsTheProcess) {
    const ChildEnd end = run_child([] {
        if (!testing::refuse_new_threads()) ::_exit(10);
        start_detached_thread("norvale-deneme", "deneme başlatılamadı", [] {});
    });
    EXPECT_EQ(WEXITSTATUS(end.status), 1);
    const std::string expected = "norvale: deneme başlatılamadı: " + std::string(std::strerror(EAGAIN)) + "\n";
    EXPECT_NE(end.error_output.find(expected), std::string::npos) << end.error_output;
}

}  // namespace
}  // namespace norvale
