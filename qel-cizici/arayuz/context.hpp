// One window's UI context: its own toolkit context, the number of passes it
// has run, repaint requests from any thread, the viewport commands of a
// pass, its textures and fonts. A pass takes the frame's raw input and the
// UI to run and gives the frame to paint and what the window has to do.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qel-cizici/arayuz/feeder.hpp"
#include "qel-cizici/arayuz/fonts.hpp"
#include "qel-cizici/arayuz/frame.hpp"
#include "qel-cizici/arayuz/input.hpp"
#include "qel-cizici/arayuz/textures.hpp"
#include "qel-cizici/arayuz/viewport.hpp"

struct ImGuiContext;
union SDL_Event;

namespace qel_cizici {

// A frame asked for by `UiContext::request_repaint`, as the window loop
// receives it: the passes run when it was asked, and when it is due.
struct RepaintRequest {
    std::uint64_t pass = 0;
    std::chrono::steady_clock::time_point due;
    friend bool operator==(const RepaintRequest&, const RepaintRequest&) = default;
};

// The request `event` carries, when it is one.
std::optional<RepaintRequest> repaint_request_in(const SDL_Event& event);
// A request asked during the pass that is now the latest, or during the
// pass after it, still wants its frame; an older one was served already.
bool repaint_still_wanted(const RepaintRequest& request, std::uint64_t passes_run);

struct PassOutput {
    UiFrame frame;
    std::vector<ViewportCommand> commands;
    // Text the UI copied or cut, for the window's clipboard.
    std::optional<std::string> copied_text;
    // The toolkit's pointer shape (`ImGuiMouseCursor`).
    int mouse_cursor = 0;
};

class UiContext {
public:
    UiContext();
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    ImGuiContext* imgui() const { return imgui_; }
    std::uint64_t passes_run() const { return passes_run_.load(std::memory_order_acquire); }

    // From any thread: posts a `RepaintRequest` due `after` from now to the
    // SDL event queue. Does nothing while SDL's events are not initialised.
    void request_repaint(std::chrono::milliseconds after) const;

    // During a pass, on the window's thread.
    void send_viewport_command(ViewportCommand command) { commands_.push_back(std::move(command)); }
    TextureRegistry& textures() { return textures_; }
    FontSet& fonts() { return fonts_; }
    void set_clear_color(std::array<float, 4> color) { clear_color_ = color; }
    // Whether this pass's input asked to close the window (a
    // `CancelCloseCommand` keeps it open).
    bool close_requested() const { return close_requested_; }
    // The bounds of the window's monitor in this pass's input, in points.
    std::optional<ui_yazilim::Rect> monitor() const { return monitor_; }
    // The instant, in seconds, that endless animations (a spinner) are drawn
    // at: the toolkit's clock, or one fixed instant once they are held.
    double animation_time() const;
    // From now on every frame draws endless animations at the same instant
    // and a text field's cursor without blinking, so that a screenshot comes
    // out the same on every run. Animations that end (a switch sliding
    // over) still run to their end.
    void hold_animations() { animations_held_ = true; }

    // Runs `ui` once with `input` (events that do not fit this frame wait
    // for the next, which is requested) and gives the frame it drew.
    PassOutput run_pass(RawInput input, float pixels_per_point, const std::function<void()>& ui);

private:
    void start_frame(RawInput input, float pixels_per_point);
    PassOutput finish_frame(float pixels_per_point);

    ImGuiContext* imgui_;
    std::atomic<std::uint64_t> passes_run_{0};
    InputFeeder feeder_;
    std::vector<InputEvent> carried_;
    std::vector<ViewportCommand> commands_;
    TextureRegistry textures_;
    FontSet fonts_;
    std::array<float, 4> clear_color_{};
    bool close_requested_ = false;
    bool animations_held_ = false;
    std::optional<ui_yazilim::Rect> monitor_;
    std::optional<std::chrono::steady_clock::time_point> last_pass_;
};

// A window's context as a thread other than the window's may reach it: it
// asks for a frame until it is detached (when the window goes), since such
// a thread can still call it after the last frame.
class RepaintLink {
public:
    explicit RepaintLink(const UiContext& context) : context_(&context) {}
    // From any thread: a frame at once, while the window lives.
    void request() const {
        const std::lock_guard hold(lock_);
        if (context_ != nullptr) context_->request_repaint(std::chrono::milliseconds(0));
    }
    // On the window's thread as it ends; no request reaches it after this.
    void detach() {
        const std::lock_guard hold(lock_);
        context_ = nullptr;
    }

private:
    mutable std::mutex lock_;
    const UiContext* context_;
};

}  // namespace qel_cizici
