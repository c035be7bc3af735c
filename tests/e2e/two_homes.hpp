// End-to-end fixture: the built program as a headless host and as
// diagnostic connections, each process with a data directory of its own,
// under a private X server whose picture keeps changing.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::e2e {

// Paints a moving square on $DISPLAY until destroyed, so that the host
// always has a new picture to send.
class MovingPicture {
public:
    MovingPicture();
    ~MovingPicture();
    MovingPicture(const MovingPicture&) = delete;
    MovingPicture& operator=(const MovingPicture&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// The output of one diagnostic connection.
struct Diagnosis {
    int status = -1;
    std::vector<std::string> lines;

    // The first line that begins with `prefix` after its time stamp (or at
    // its start, for lines without one); empty when there is none.
    std::string line(std::string_view prefix) const;
    // The index of that line, or npos.
    std::size_t index(std::string_view prefix) const;
    // The milliseconds of that line's stamp, or -1.
    long long stamp(std::string_view prefix) const;
    std::string text() const;
};

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// A UDP port on 127.0.0.1 that nothing is bound to right now.
std::uint16_t free_udp_port();
// The first of `count` consecutive ports that are all free right now.
std::uint16_t free_udp_ports(unsigned count);

// A norvale-server run by a test.
struct RunningServer {
    std::unique_ptr<testing::ChildProgram> process;
    // The settings members (without braces) that point a program at the
    // server and pin its certificate; empty when it did not start.
    std::string settings;
};

class TwoHomes : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host's settings file: its port and name, plus `extra` JSON members
    // (each with a leading comma).
    void write_host_settings(std::string_view extra = "");
    // Starts `norvale --headless` (after `args`) in the host's home and waits
    // for its first status line.
    std::unique_ptr<testing::ChildProgram> start_host(std::vector<std::string> args = {});
    // Ends the host as a person would (SIGTERM) and expects status 0.
    void stop_host(std::unique_ptr<testing::ChildProgram>& host);
    // The one-time password shown in the host's banner.
    static std::string banner_password(const testing::ChildProgram& host);
    // The device ID shown in the host's banner ("123 456 789"); empty when
    // there is none.
    static std::string banner_id(const testing::ChildProgram& host);
    // Viewer `viewer`'s settings file: its name, plus `extra` JSON members
    // (each with a leading comma).
    void write_viewer_settings(int viewer, std::string_view extra = "") const;

    // Starts norvale-server (under `launcher`, like the programs) with its
    // data in root_/server and waits until it listens; its clients reach it
    // on `address`.
    RunningServer start_server(std::string_view address, const std::vector<std::string>& launcher = {}) const;
    // Ends the server with SIGTERM and expects status 0.
    static void stop_server(RunningServer& server);

    // `norvale --test-connect <direct_target> --seconds S [--password P]` in
    // viewer home `viewer` (0 or 1), with `input` on its standard input.
    Diagnosis connect(int viewer, std::optional<std::string> password, std::string seconds = "0",
                      std::vector<testing::EnvChange> env = {}, std::string input = {});
    // The same towards `target` as typed.
    Diagnosis connect_to(std::string target, int viewer, std::optional<std::string> password, std::string seconds,
                         std::vector<testing::EnvChange> env = {}, std::string input = {}) const;

    std::string direct_target() const;
    std::filesystem::path viewer_home(int viewer) const;

    std::filesystem::path root_;
    std::filesystem::path host_home_;
    std::uint16_t port_ = 0;
    // The commands the host and the diagnostic connections are started
    // under, such as {"/usr/sbin/ip", "netns", "exec", "<name>"}; empty:
    // started directly.
    std::vector<std::string> host_launcher_;
    std::vector<std::string> viewer_launcher_;
    std::unique_ptr<testing::XvfbServer> x_;
    std::unique_ptr<MovingPicture> picture_;
};

}  // namespace norvale::e2e
