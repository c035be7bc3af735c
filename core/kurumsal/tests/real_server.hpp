// The real norvale-server as a child process on 127.0.0.1, for the tests of
// the institution requests and of the windows that make them, and a device
// registered with it the way a host registers.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/rendezvous/connection.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::kurum::testing {

class RealServer {
public:
    // Starts `program` in a folder of its own and waits until it listens;
    // throws when it does not.
    explicit RealServer(const std::filesystem::path& program);

    // A `server` and a `server_fingerprint` that reach it, pinned.
    const std::string& address() const { return address_; }
    const std::string& fingerprint() const { return fingerprint_; }
    config::Config settings() const;

private:
    norvale::testing::TempDir folder_{"norvale-kurum-server"};
    norvale::testing::ChildProgram program_;
    std::string address_;
    std::string fingerprint_;
};

// Registers `device_id` with the server of `settings` and returns the
// connection, which keeps it online until dropped.
quic::Task<Result<rendezvous::RendezvousConnection>> register_device(config::Config settings, std::string device_id);

}  // namespace norvale::kurum::testing
