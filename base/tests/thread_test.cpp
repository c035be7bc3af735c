#include "base/thread.hpp"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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
    for (const auto& c : {Case{"norvale-rt", "norvale-rt"},
                          Case{"norvale-clipboard", "norvale-clipboa"},
                          Case{"yoklama-çizici-1", "yoklama-çizici"}}) {  // 'ç' spans bytes 9-10
        std::string seen;
        std::thread([&] {
            set_current_thread_name(c.name);
            seen = current_thread_name();
        }).join();
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(Fatal, ReportsAndExitsWithCodeOne) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        set_fatal_hook([](std::string_view) { ::write(STDERR_FILENO, "hook\n", 5); });
        fatal("durum bozuk");
    }
    ::close(pipe_fds[1]);
    std::string out;
    std::array<char, 256> buf{};
    for (ssize_t n; (n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0;) out.append(buf.data(), n);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("norvale: durum bozuk\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hook\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace norvale
