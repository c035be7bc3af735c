#include "core/platform/linux/audio/tests/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>

extern char** environ;

namespace norvale::testing {

PulseServer::PulseServer(const std::vector<std::string>& modules) {
    char pattern[] = "/tmp/norvale-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    std::vector<std::string> arguments{
        "/usr/bin/pulseaudio",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--use-pid-file=no",
        "-n",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "pulse.sock").string()};
    for (const std::string& module : modules) arguments.push_back("--load=" + module);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The server keeps its state under HOME and its runtime folder: both
    // point into the test's folder, never the user's.
    std::vector<std::string> variables{"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                                       "XDG_CONFIG_HOME=" + folder_.string()};
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder_ / "pulse.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    for (int i = 0; i < 200 && !running_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        running_ = std::filesystem::exists(folder_ / "pulse.sock");
    }
    // The socket appears before the modules after it are loaded.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

SilentSoundServer::SilentSoundServer() {
    char pattern[] = "/tmp/norvale-silent-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    const std::string path = (folder_ / "silent.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The kernel completes each connection on its own up to the backlog;
    // nothing ever reads from them.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SilentSoundServer::~SilentSoundServer() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::vector<float> channel_of(std::span<const float> samples, unsigned channels, unsigned channel) {
    std::vector<float> out;
    for (std::size_t i = channel; i < samples.size(); i += channels) out.push_back(samples[i]);
    return out;
}

std::vector<float> sine(double hz, unsigned rate, unsigned channels, std::size_t frames, float level, double& phase) {
    std::vector<float> out;
    out.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(level * std::sin(phase));
        for (unsigned c = 0; c < channels; ++c) out.push_back(value);
        phase += 2 * std::numbers::pi * hz / rate;
    }
    phase = std::fmod(phase, 2 * std::numbers::pi);
    return out;
}

double tone_frequency(std::span<const float> mono, unsigned rate) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            const double at = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

double rms(std::span<const float> mono) {
    double sum = 0;
    for (const float sample : mono) sum += static_cast<double>(sample) * sample;
    return mono.empty() ? 0 : std::sqrt(sum / static_cast<double>(mono.size()));
}

}  // namespace norvale::testing
