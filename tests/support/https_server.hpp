// Test support: a scripted web server in a child process (https_server.py),
// serving HTTPS under its own certificate authority and plain HTTP from the
// same routes on 127.0.0.1, and recording every request it gets.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::testing {

// How one path is answered.
struct Answer {
    int status = 200;
    std::string body{};
    bool gzip = false;                   // sent with Content-Encoding: gzip
    std::string location{};              // a Location header, for redirects
    std::size_t chunk = 0;               // above 0: the body in pieces of this size ...
    std::chrono::milliseconds pause{0};  // ... with this pause after each
    std::filesystem::path file{};        // a file to send in place of `body`
};

// One request as the server saw it; header names in lower case.
struct SeenRequest {
    std::string scheme;  // "https" or "http"
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
};

class TestWebServer {
public:
    // Starts the server; throws when it does not come up within 10 s.
    TestWebServer();
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    // Answers `path` (without query) so from now on.
    void serve(const std::string& path, Answer answer);

    std::string https_url(std::string_view path) const;
    std::string http_url(std::string_view path) const;
    // The authority that signed the HTTPS certificate (for 127.0.0.1 and localhost).
    std::filesystem::path ca_bundle() const { return dir_.path() / "ca.pem"; }
    // Every request so far, in order.
    std::vector<SeenRequest> requests() const;

private:
    void write_routes() const;

    TempDir dir_{"web-server"};
    std::unique_ptr<ChildProgram> process_;
    std::uint16_t https_port_ = 0;
    std::uint16_t http_port_ = 0;
    std::map<std::string, Answer> routes_;
    int files_ = 0;
};

}  // namespace norvale::testing
