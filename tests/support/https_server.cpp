#include "tests/support/https_server.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace norvale::testing {

TestWebServer::TestWebServer() {
    process_ = std::make_unique<ChildProgram>("/usr/bin/python3",
                                              std::vector<std::string>{NORVALE_TEST_WEB_SERVER, dir_.path().string()});
    if (!process_->wait_for_output("\n", std::chrono::seconds(10))) {
        throw std::runtime_error("the test web server did not start: " + process_->err());
    }
    std::istringstream ports(process_->out());
    unsigned https = 0;
    unsigned http = 0;
    ports >> https >> http;
    https_port_ = static_cast<std::uint16_t>(https);
    http_port_ = static_cast<std::uint16_t>(http);
}

void TestWebServer::serve(const std::string& path, Answer answer) {
    if (answer.file.empty() && !answer.body.empty()) {
        answer.file = dir_.path() / ("body-" + std::to_string(++files_));
        std::ofstream(answer.file, std::ios::binary) << answer.body;
    }
    routes_[path] = std::move(answer);
    write_routes();
}

void TestWebServer::write_routes() const {
    nlohmann::json routes = nlohmann::json::object();
    for (const auto& [path, answer] : routes_) {
        routes[path] = {{"status", answer.status}, {"file", answer.file.string()},
                        {"gzip", answer.gzip},     {"location", answer.location},
                        {"chunk", answer.chunk},   {"delay_ms", answer.pause.count()}};
    }
    // Renamed into place, so that a request never reads half a file.
    const auto staged = dir_.path() / "routes.json.new";
    std::ofstream(staged) << routes.dump();
    std::filesystem::rename(staged, dir_.path() / "routes.json");
}

std::string TestWebServer::https_url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
}

std::string TestWebServer::http_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

std::vector<SeenRequest> TestWebServer::requests() const {
    std::vector<SeenRequest> seen;
    std::ifstream lines(dir_.path() / "requests.jsonl");
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line);
        SeenRequest request{entry["scheme"], entry["method"], entry["path"], {}};
        for (const auto& [name, value] : entry["headers"].items()) request.headers[name] = value;
        seen.push_back(std::move(request));
    }
    return seen;
}

}  // namespace norvale::testing
