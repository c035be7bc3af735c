#include "app/viewer_ui/input.hpp"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/viewer_ui/rules.hpp"
#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"

// GCC 12 takes the text of `proto::input::Text` for uninitialised when a
// vector of commands holding input events grows (a known false positive of
// its variant analysis); no input event here ever holds a text.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace norvale::viewer_ui {

namespace {

namespace command = viewer::viewer_command;
namespace input = proto::input;
using qel_cizici::InputEvent;

// The remote scrolls by these units: a wheel notch is one line.
constexpr float units_per_line = 40;

bool is_plain_tab(const InputEvent& event) {
    const auto* key = std::get_if<qel_cizici::KeyEvent>(&event);
    return key != nullptr && key->scancode == SDL_SCANCODE_TAB && !key->modifiers.alt && !key->modifiers.ctrl &&
           !key->modifiers.super;
}

// Tab with Alt, Ctrl or Super switches windows or the toolkit's tabs on this
// computer; the remote never sees it.
bool is_local_tab(const qel_cizici::KeyEvent& key) {
    return key.scancode == SDL_SCANCODE_TAB && (key.modifiers.alt || key.modifiers.ctrl || key.modifiers.super);
}

float clamped(float value) { return std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F); }

bool inside(const NormalisedPoint& p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; }

NormalisedPoint clamped(const NormalisedPoint& p) { return {clamped(p.x), clamped(p.y)}; }

proto::KeyCode swapped(proto::KeyCode code) {
    using proto::KeyCode;
    switch (code) {
        case KeyCode::ControlLeft: return KeyCode::MetaLeft;
        case KeyCode::MetaLeft: return KeyCode::ControlLeft;
        case KeyCode::ControlRight: return KeyCode::MetaRight;
        case KeyCode::MetaRight: return KeyCode::ControlRight;
        default: return code;
    }
}

// One frame's walk over its events.
class InputWalk {
public:
    InputWalk(ViewerUi& ui, const InputFrame& frame, Clock::time_point now)
        : ui_(ui), frame_(frame), now_(now), pointer_(frame.pointer) {}

    void on(const InputEvent& event) {
        std::visit(Overloaded{
                       [&](const qel_cizici::KeyEvent& e) { on_key(e); },
                       [&](const qel_cizici::PointerMoved& e) {
                           on_move(Point{e.x, e.y});
                       },
                       [&](const qel_cizici::PointerGone&) { pointer_.reset(); },
                       [&](const qel_cizici::ButtonEvent& e) { on_button(e); },
                       [&](const qel_cizici::WheelEvent& e) { on_wheel(e); },
                       [&](const qel_cizici::FocusEvent& e) {
                           if (!e.focused) on_focus_lost();
                       },
                       [](const auto&) {},
                   },
                   event);
    }

    std::vector<viewer::ViewerCommand> finish() {
        if (pending_ && pending_ != ui_.last_move) send_move(*pending_);
        return std::move(commands_);
    }

    void release_all() {
        ui_.pressed_keys.clear();
        ui_.held_buttons.clear();
        send(input::ReleaseHeld{});
    }

private:
    template <class Event>
    void send(Event event) {
        commands_.emplace_back(std::in_place_type<command::Input>,
                               command::Input{proto::InputEvent(std::in_place_type<Event>, event)});
    }

    void send_move(const NormalisedPoint& p) {
        send(input::PointerMove{p.x, p.y});
        ui_.last_move = p;
    }

    std::optional<NormalisedPoint> normalised() const {
        if (!pointer_ || !ui_.picture_rect) return std::nullopt;
        const auto& r = *ui_.picture_rect;
        return NormalisedPoint{(pointer_->x - r.left) / r.width, (pointer_->y - r.top) / r.height};
    }

    // Presses wait for the keyboard to be the remote's; every release of a
    // key the remote saw pressed goes, or it would stay held there.
    void on_key(const qel_cizici::KeyEvent& e) {
        auto found = remote_key(e.scancode);
        if (!found) return;
        const proto::KeyCode key = ui_.swap_active ? swapped(*found) : *found;
        const auto code = static_cast<std::uint8_t>(key);
        if (e.pressed) {
            if (frame_.widget_focused || is_local_tab(e)) return;
            ui_.pressed_keys.insert(code);
            send(input::Key{key, true});
        } else if (ui_.pressed_keys.erase(code) != 0) {
            send(input::Key{key, false});
        }
    }

    void on_move(Point at) {
        pointer_ = at;
        const auto p = normalised();
        if (!p) return;
        if (inside(*p)) {
            pending_ = *p;
        } else if (!ui_.held_buttons.empty()) {
            pending_ = clamped(*p);  // a drag goes on at the picture's edge
        }
    }

    void on_button(const qel_cizici::ButtonEvent& e) {
        const auto p = normalised();
        if (!p) return;
        const auto code = static_cast<std::uint8_t>(e.button);
        auto& held = ui_.held_buttons;
        const bool is_held = std::ranges::find(held, code) != held.end();
        if (e.pressed ? !inside(*p) : !is_held) return;
        if (pending_) send_move(*pending_);
        pending_.reset();
        if (!e.pressed) {
            std::erase(held, code);
        } else if (!is_held) {
            held.push_back(code);
        }
        const auto at = clamped(*p);
        send(input::Button{static_cast<proto::PointerButton>(code), e.pressed, at.x, at.y});
    }

    void on_wheel(const qel_cizici::WheelEvent& e) {
        const auto p = normalised();
        if (!p || !inside(*p)) return;
        const float factor = units_per_line / qel_cizici::lines_per_notch;
        send(input::Scroll{e.lines_x * factor, e.lines_y * factor});
    }

    void on_focus_lost() {
        release_all();
        if (!ui_.remote_clipboard_files) return;
        const auto files = *std::exchange(ui_.remote_clipboard_files, std::nullopt);
        commands_.emplace_back(command::RequestClipboardFiles{});
        push_toast(ui_, dil::bicimle(dil::cevir("Uzak panodaki dosyalar alınıyor: {}"), {clipboard_names(files)}),
                   now_);
    }

    ViewerUi& ui_;
    const InputFrame& frame_;
    Clock::time_point now_;
    std::optional<Point> pointer_;
    std::optional<NormalisedPoint> pending_;
    std::vector<viewer::ViewerCommand> commands_;
};

}  // namespace

void intercept_raw_input(ViewerUi& ui, bool widget_focused, qel_cizici::RawInput& input,
                         const std::function<std::optional<std::string>()>& clipboard_text) {
    auto& events = input.events;
    if (is_connected(ui) && !widget_focused) {
        std::vector<InputEvent> kept;
        for (auto& event : events) (is_plain_tab(event) ? ui.intercepted_events : kept).push_back(std::move(event));
        events = std::move(kept);
        return;
    }
    for (auto& event : events) {
        const auto* key = std::get_if<qel_cizici::KeyEvent>(&event);
        if (key == nullptr) continue;
        const auto action =
            qel_cizici::clipboard_shortcut(*key, [&] { return clipboard_text().value_or(std::string()); });
        if (action) event = *action;
    }
}

std::vector<viewer::ViewerCommand> forward_input(ViewerUi& ui, const std::vector<qel_cizici::InputEvent>& events,
                                                 const InputFrame& frame, Clock::time_point now) {
    InputWalk walk(ui, frame, now);
    if (!frame.window_focused && (!ui.pressed_keys.empty() || !ui.held_buttons.empty())) walk.release_all();
    for (const auto& event : std::exchange(ui.intercepted_events, {})) walk.on(event);
    for (const auto& event : events) walk.on(event);
    return walk.finish();
}

std::vector<viewer::ViewerCommand> drop_files(ViewerUi& ui, const std::vector<std::string>& paths,
                                              Clock::time_point now) {
    if (paths.empty()) return {};
    const auto count = std::to_string(paths.size());
    const auto& files = ui.files;
    if (files.open && files.browse_allowed && files.remote_listing) {
        const auto& listing = *files.remote_listing;
        if (listing.path.empty() || !listing.writable) {
            push_toast(ui, std::string(dil::cevir("Bu klasöre yazılamıyor; önce yazılabilir bir klasör açın")), now);
            return {};
        }
        push_toast(ui, dil::bicimle(dil::cevir("{} öğe uzak klasöre yükleniyor…"), {count}), now);
        return {command::Queue{kuyruk::komut::Gonder{paths, listing.path}}};
    }
    push_toast(ui, dil::bicimle(dil::cevir("{} öğe gönderiliyor…"), {count}), now);
    return {command::SendFiles{paths}};
}

}  // namespace norvale::viewer_ui
