#include "app/main_ui/background.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "rt/time.hpp"

namespace norvale::main_ui {
namespace {

namespace event = host::host_event;
using Clock = std::chrono::steady_clock;

class BackgroundLoop {
public:
    explicit BackgroundLoop(BackgroundParts parts) : parts_(std::move(parts)) {}

    rt::awaitable<void> run() {
        auto next_tick = Clock::now();
        for (;;) {
            const auto wait = std::max(Clock::duration::zero(), next_tick - Clock::now());
            auto outcome = co_await rt::first_of(parts_.events.recv(), rt::sleep(wait));
            if (outcome.index() == 1) {
                overlay::expire_copies(*parts_.overlay);
                next_tick = std::max(next_tick + parts_.tick, Clock::now());
                continue;
            }
            auto& received = std::get<0>(outcome);
            if (!received) co_return;
            look_at(*received);
            if (!parts_.relay.send(std::move(*received))) co_return;
            if (parts_.repaint) parts_.repaint();
        }
    }

private:
    void look_at(const host::HostEvent& next) {
        std::visit(Overloaded{
                       [&](const event::ApprovalRequest&) {
                           if (parts_.raise_window) parts_.raise_window();
                       },
                       [&](const event::SessionEnded& e) {
                           audio_.erase(e.session_id);
                           audio_changed();
                       },
                       [&](const event::AudioState& e) {
                           audio_.insert_or_assign(e.session_id, SessionAudio{e.system_sound, e.microphone});
                           audio_changed();
                       },
                       [&](const event::TransferProgress& e) {
                           overlay::report_copy(*parts_.overlay, e.id,
                                                overlay::Item{.outgoing = e.outgoing,
                                                              .name = e.name,
                                                              .current = e.current,
                                                              .done = e.done,
                                                              .total = e.total});
                       },
                       [](const auto&) {},
                   },
                   next);
    }

    void audio_changed() {
        const auto any = combined_audio(audio_);
        overlay::report_audio(*parts_.overlay, any.sound, any.microphone);
    }

    BackgroundParts parts_;
    AudioBySession audio_;
};

}  // namespace

SessionAudio combined_audio(const AudioBySession& audio) {
    SessionAudio any;
    for (const auto& [id, flags] : audio) {
        any.sound = any.sound || flags.sound;
        any.microphone = any.microphone || flags.microphone;
    }
    return any;
}

rt::awaitable<void> main_ui_background_task(BackgroundParts parts) {
    BackgroundLoop loop(std::move(parts));
    co_await loop.run();
}

}  // namespace norvale::main_ui
