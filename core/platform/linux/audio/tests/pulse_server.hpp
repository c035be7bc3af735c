// Test support: a private PulseAudio server with null sinks, a sound server
// that never answers, and the tone measurements the audio tests make on what
// a sink's monitor carries.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace norvale::testing {

// A PulseAudio server of the test's own, on a socket in a fresh folder,
// with the modules given (e.g. "module-null-sink sink_name=a rate=48000").
// Killed at the end.
class PulseServer {
public:
    explicit PulseServer(const std::vector<std::string>& modules);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return running_; }
    // The address to hand to the client library ("unix:/…/pulse.sock").
    std::string address() const { return "unix:" + (folder_ / "pulse.sock").string(); }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// A sound server that takes every connection and never answers: a listening
// socket in a fresh folder that nothing reads. Removed at the end.
class SilentSoundServer {
public:
    SilentSoundServer();
    ~SilentSoundServer();
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    std::string address() const { return "unix:" + (folder_ / "silent.sock").string(); }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

// One channel of `samples` (interleaved with `channels`).
std::vector<float> channel_of(std::span<const float> samples, unsigned channels, unsigned channel);
// A sine of `hz` at `rate`, amplitude `level`, in `channels` identical channels.
std::vector<float> sine(double hz, unsigned rate, unsigned channels, std::size_t frames, float level, double& phase);
// The frequency of a steady tone from its rising zero crossings; 0 without two.
double tone_frequency(std::span<const float> mono, unsigned rate);
double rms(std::span<const float> mono);

}  // namespace norvale::testing
