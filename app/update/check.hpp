// The update check: thread "surum" of the main window fetches the manifest
// at once and then every six hours or when woken, records the outcome for
// the window, and hands a newer version to the installer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/https/client.hpp"

namespace norvale::update {

// The manifest request: the whole exchange within 15 s, the body read
// through 65,536 bytes.
inline constexpr std::chrono::seconds manifest_time_limit{15};
inline constexpr std::uint64_t manifest_cap = 65'536;
inline constexpr std::chrono::hours check_period{6};

// The result of the latest check (one per main window).
struct UpdateCheckState {
    std::optional<std::string> newer_version;  // the offered text as received, when newer; kept by a failed check
    std::optional<std::string> last_error;     // emptied by a successful check
    std::uint64_t checks_done = 0;
};
struct SharedCheckState {
    std::mutex lock;
    UpdateCheckState state;
};

// The wake-up channel: its messages carry nothing; dropping the sender closes it.
class WakeChannel {
public:
    enum class Woken : std::uint8_t { message, timeout, closed };
    struct Sender {
        std::shared_ptr<WakeChannel> channel;
        Sender() = default;
        explicit Sender(std::shared_ptr<WakeChannel> c) : channel(std::move(c)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept;
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender();
        void wake() const;
    };
    // Waits for a message (taking it), the closing, or the end of `limit`.
    Woken wait_for(std::chrono::steady_clock::duration limit);

private:
    void post();
    void close();

    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t pending_ = 0;
    bool closed_ = false;
};

// What a check needs beside its state.
struct CheckSettings {
    std::string address;  // the manifest's address
    https::Agent agent;   // User-Agent "Norvale/<version>", the system's authorities
    std::string own_version;
    std::function<void()> redraw;  // the main window's redraw request
    // Starts the download of a version, after the status switched to
    // `Downloading` for it.
    std::function<void(const std::string& version)> start_download;
};

// Whether the main window starts the check for `address`: at least 8 bytes,
// the first exactly "https://" (an address in capitals or plain http starts none).
bool check_may_start(std::string_view address);

// One cycle: fetch, record in `state`, start a download of a newer version
// when the status allows it, then redraw.
void run_check_cycle(const CheckSettings& settings, SharedCheckState& state);

// The body of thread "surum": cycles until the channel closes, the next one
// after a message or `check_period`.
void check_for_update(const std::shared_ptr<WakeChannel>& wake, const CheckSettings& settings,
                      const std::shared_ptr<SharedCheckState>& state);

// What the main window keeps for its life; dropping it ends the thread at
// its next wait.
struct UpdateCheckHandle {
    WakeChannel::Sender wake;
    std::shared_ptr<SharedCheckState> state;
};

// Creates the empty state and the channel, and starts thread "surum" when
// `check_may_start` allows; a thread that cannot start is left out, and the
// state stays empty.
UpdateCheckHandle start_update_check(CheckSettings settings);

}  // namespace norvale::update
