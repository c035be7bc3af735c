#include "app/update/check.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/update/manifest.hpp"
#include "app/update/status.hpp"
#include "app/update/version.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace norvale::update {
namespace {

constexpr std::string_view log_target = "norvale::update";

Result<std::string> fetch_offered_version(const CheckSettings& settings) {
    auto client = https::Client::create(settings.agent, {.time_limit = manifest_time_limit});
    if (!client) return fail(client.error());
    auto body = client->get_text(settings.address, manifest_cap);
    if (!body) return fail(body.error());
    return read_offered_version(*body);
}

// Steps 4 to 6 under the state's lock; gives the newer version to act on.
std::optional<std::string> record(const CheckSettings& settings, const Result<std::string>& offered,
                                  SharedCheckState& shared) {
    const std::lock_guard hold(shared.lock);
    auto& state = shared.state;
    ++state.checks_done;
    if (!offered) {
        const std::string text = offered.error().full_text();
        log::debug(log_target, fmt::format("sürüm denetlenemedi: {}", text));
        state.last_error = text;
    } else {
        state.last_error.reset();
        state.newer_version = is_newer(*offered, settings.own_version) ? std::optional(*offered) : std::nullopt;
    }
    return state.newer_version;
}

}  // namespace

WakeChannel::Sender& WakeChannel::Sender::operator=(Sender&& other) noexcept {
    if (channel) channel->close();
    channel = std::move(other.channel);
    return *this;
}

WakeChannel::Sender::~Sender() {
    if (channel) channel->close();
}

void WakeChannel::Sender::wake() const {
    if (channel) channel->post();
}

void WakeChannel::post() {
    {
        const std::lock_guard hold(lock_);
        ++pending_;
    }
    changed_.notify_all();
}

void WakeChannel::close() {
    {
        const std::lock_guard hold(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

WakeChannel::Woken WakeChannel::wait_for(std::chrono::steady_clock::duration limit) {
    std::unique_lock hold(lock_);
    const bool ready = changed_.wait_for(hold, limit, [&] { return pending_ > 0 || closed_; });
    if (!ready) return Woken::timeout;
    if (pending_ > 0) {
        --pending_;
        return Woken::message;
    }
    return Woken::closed;
}

bool check_may_start(std::string_view address) { return address.starts_with("https://"); }

void run_check_cycle(const CheckSettings& settings, SharedCheckState& state) {
    const auto offered = fetch_offered_version(settings);
    // The state's lock is released before the status's is taken: never both at once.
    const auto newer = record(settings, offered, state);
    if (newer && claim_download(*newer) && settings.start_download) settings.start_download(*newer);
    if (settings.redraw) settings.redraw();
}

void check_for_update(const std::shared_ptr<WakeChannel>& wake, const CheckSettings& settings,
                      const std::shared_ptr<SharedCheckState>& state) {
    do {
        run_check_cycle(settings, *state);
    } while (wake->wait_for(check_period) != WakeChannel::Woken::closed);
}

UpdateCheckHandle start_update_check(CheckSettings settings) {
    auto channel = std::make_shared<WakeChannel>();
    UpdateCheckHandle handle{WakeChannel::Sender(channel), std::make_shared<SharedCheckState>()};
    if (!check_may_start(settings.address)) return handle;
    auto body = [channel, settings = std::move(settings), state = handle.state] {
        check_for_update(channel, settings, state);
    };
    // A check that cannot start leaves the state empty, as without an address.
    static_cast<void>(try_start_detached_thread("surum", "sürüm denetimi başlatılamadı", std::move(body)));
    return handle;
}

}  // namespace norvale::update
