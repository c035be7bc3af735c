#include "tests/e2e/two_homes.hpp"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace norvale::e2e {

using namespace std::chrono_literals;

MovingPicture::MovingPicture()
    : painter_([this] {
          testing::ScreenPainter screen(0x202020);
          for (std::int16_t step = 0; !stop_.load(); step = static_cast<std::int16_t>((step + 8) % 600)) {
              const xcb_rectangle_t background{0, 0, 800, 200};
              const xcb_rectangle_t square{step, 50, 100, 100};
              screen.fill(0x202020, {&background, 1});
              screen.fill(0xe0c040, {&square, 1});
              screen.sync();
              std::this_thread::sleep_for(30ms);
          }
      }) {}

MovingPicture::~MovingPicture() {
    stop_ = true;
    painter_.join();
}

namespace {

// The text of a line after its "[   12 ms] " stamp, if it has one.
std::string_view without_stamp(std::string_view line) {
    if (line.starts_with('[')) {
        const auto end = line.find(" ms] ");
        if (end != std::string_view::npos) return line.substr(end + 5);
    }
    return line;
}

// The program to start and its arguments: `launcher` followed by the
// program itself and `args`.
std::pair<std::filesystem::path, std::vector<std::string>> launched(const std::vector<std::string>& launcher,
                                                                    std::vector<std::string> args,
                                                                    std::string program = NORVALE_EXE) {
    if (launcher.empty()) return {std::move(program), std::move(args)};
    std::vector<std::string> all(launcher.begin() + 1, launcher.end());
    all.push_back(std::move(program));
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return {launcher.front(), std::move(all)};
}

}  // namespace

std::size_t Diagnosis::index(std::string_view prefix) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (without_stamp(lines[i]).starts_with(prefix)) return i;
    }
    return std::string::npos;
}

std::string Diagnosis::line(std::string_view prefix) const {
    const auto at = index(prefix);
    return at == std::string::npos ? std::string() : std::string(without_stamp(lines[at]));
}

long long Diagnosis::stamp(std::string_view prefix) const {
    const auto at = index(prefix);
    if (at == std::string::npos || !lines[at].starts_with('[')) return -1;
    return std::stoll(lines[at].substr(1));
}

std::string Diagnosis::text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::uint16_t free_udp_port() { return free_udp_ports(1); }

std::uint16_t free_udp_ports(unsigned count) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    for (;;) {
        ip::udp::socket first(io, ip::udp::endpoint(ip::address_v4::loopback(), 0));
        const auto port = first.local_endpoint().port();
        if (port > 65535 - count) continue;
        bool all_free = true;
        std::vector<ip::udp::socket> held;
        for (unsigned i = 1; i < count && all_free; ++i) {
            ip::udp::socket next(io);
            next.open(ip::udp::v4());
            boost::system::error_code error;
            next.bind(ip::udp::endpoint(ip::address_v4::loopback(), static_cast<std::uint16_t>(port + i)), error);
            all_free = !error;
            held.push_back(std::move(next));
        }
        if (all_free) return port;
    }
}

void TwoHomes::SetUp() {
    root_ =
        std::filesystem::temp_directory_path() /
        fmt::format("norvale-e2e-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    host_home_ = root_ / "host";
    for (int viewer : {0, 1}) {
        std::filesystem::create_directories(viewer_home(viewer));
        write_viewer_settings(viewer);
    }
    port_ = free_udp_port();
    write_host_settings();
    x_ = std::make_unique<testing::XvfbServer>("1280x720x24");
    ASSERT_TRUE(x_->running());
    picture_ = std::make_unique<MovingPicture>();
}

void TwoHomes::TearDown() {
    picture_.reset();
    x_.reset();
    std::filesystem::remove_all(root_);
}

void TwoHomes::write_host_settings(std::string_view extra) {
    std::filesystem::create_directories(host_home_);
    std::ofstream(host_home_ / "config.json")
        << fmt::format(R"({{"direct_port": {}, "display_name": "e2e-host"{}}})", port_, extra);
}

std::unique_ptr<testing::ChildProgram> TwoHomes::start_host(std::vector<std::string> args) {
    args.emplace_back("--headless");
    auto [program, all] = launched(host_launcher_, std::move(args));
    auto host = std::make_unique<testing::ChildProgram>(program, std::move(all),
                                                        std::vector<testing::EnvChange>{{"NORVALE_HOME", host_home_}});
    EXPECT_TRUE(host->wait_for_output("[durum] ", 20s)) << host->out() << host->err();
    return host;
}

void TwoHomes::stop_host(std::unique_ptr<testing::ChildProgram>& host) {
    host->send_signal(SIGTERM);
    EXPECT_EQ(host->wait(), 0) << host->err();
}

std::string TwoHomes::banner_password(const testing::ChildProgram& host) {
    const std::string label = "  Parola : ";
    const auto at = host.out().find(label);
    if (at == std::string::npos) return {};
    const auto end = host.out().find('\n', at);
    return host.out().substr(at + label.size(), end - at - label.size());
}

std::string TwoHomes::banner_id(const testing::ChildProgram& host) {
    std::smatch id;
    if (!std::regex_search(host.out(), id, std::regex(R"(ID     : (\d{3} \d{3} \d{3}))"))) return {};
    return id[1].str();
}

void TwoHomes::write_viewer_settings(int viewer, std::string_view extra) const {
    std::ofstream(viewer_home(viewer) / "config.json")
        << fmt::format(R"({{"display_name": "izleyici-{}"{}}})", viewer + 1, extra);
}

RunningServer TwoHomes::start_server(std::string_view address, const std::vector<std::string>& launcher) const {
    auto [program, args] =
        launched(launcher, {"--port", "0", "--data-dir", (root_ / "server").string()}, NORVALE_SERVER);
    RunningServer server{std::make_unique<testing::ChildProgram>(program, std::move(args)), {}};
    EXPECT_TRUE(server.process->wait_for_output("\n", 20s)) << server.process->out() << server.process->err();
    const std::string& out = server.process->out();
    const std::string first_line = out.substr(0, out.find('\n'));
    std::smatch listening;
    if (std::regex_search(first_line, listening, std::regex(R"(port=(\d+) .*fingerprint=([0-9A-F:]+))"))) {
        server.settings = fmt::format(R"("server": "{}:{}", "server_fingerprint": "{}")", address, listening[1].str(),
                                      listening[2].str());
    }
    EXPECT_FALSE(server.settings.empty()) << out << server.process->err();
    return server;
}

void TwoHomes::stop_server(RunningServer& server) {
    server.process->send_signal(SIGTERM);
    EXPECT_EQ(server.process->wait(), 0) << server.process->err();
}

Diagnosis TwoHomes::connect(int viewer, std::optional<std::string> password, std::string seconds,
                            std::vector<testing::EnvChange> env, std::string input) {
    return connect_to(direct_target(), viewer, std::move(password), std::move(seconds), std::move(env),
                      std::move(input));
}

Diagnosis TwoHomes::connect_to(std::string target, int viewer, std::optional<std::string> password, std::string seconds,
                               std::vector<testing::EnvChange> env, std::string input) const {
    std::vector<std::string> args{"--test-connect", std::move(target), "--seconds", std::move(seconds)};
    if (password) {
        args.emplace_back("--password");
        args.push_back(std::move(*password));
    }
    env.emplace_back("NORVALE_HOME", viewer_home(viewer));
    auto [program, all] = launched(viewer_launcher_, std::move(args));
    const auto result = testing::run_program(program, std::move(all), std::move(env), std::move(input));
    Diagnosis diagnosis{.status = result.status, .lines = {}};
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) diagnosis.lines.push_back(line);
    return diagnosis;
}

std::string TwoHomes::direct_target() const { return fmt::format("127.0.0.1:{}", port_); }

std::filesystem::path TwoHomes::viewer_home(int viewer) const { return root_ / fmt::format("viewer-{}", viewer + 1); }

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace norvale::e2e
