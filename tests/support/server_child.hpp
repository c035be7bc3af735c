// Where a norvale-server started as a child process listens, read from the
// line it prints once it does: its port on 127.0.0.1 and its certificate's
// fingerprint.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/program.hpp"

namespace norvale::testing {

struct ServerListens {
    std::uint16_t port = 0;
    std::string fingerprint;
};

// Waits at most `limit` for the line; none when it does not come or does not
// read as the server prints it.
inline std::optional<ServerListens> server_listening(ChildProgram& server,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!server.wait_for_output("fingerprint=", limit)) return std::nullopt;
    std::smatch found;
    const std::string out = server.out();
    if (!std::regex_search(out, found, std::regex("port=(\\d+) relay_port=\\d+ fingerprint=([0-9A-F:]{95})"))) {
        return std::nullopt;
    }
    return ServerListens{static_cast<std::uint16_t>(std::stoi(found[1])), found[2]};
}

}  // namespace norvale::testing
