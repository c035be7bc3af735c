#include "qel-cizici/arayuz/context.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "qel-cizici/ui-yazilim/imgui_frame.hpp"

namespace qel_cizici {
namespace {

using Clock = std::chrono::steady_clock;

// The latest a request may be due: further is as good as never, and keeps
// the deadline within the clock's range.
constexpr std::chrono::hours longest_repaint_delay{24 * 365};

std::uint32_t repaint_event_type() {
    static const std::uint32_t type = SDL_RegisterEvents(1);
    return type;
}

ImGuiIO& io_of(ImGuiContext* context) {
    ImGui::SetCurrentContext(context);
    return ImGui::GetIO();
}

ImGuiContext* new_imgui_context() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = io_of(context);
    // Window layouts are the application's to keep, never a file in the
    // working folder.
    io.IniFilename = nullptr;
    // The windows' widgets take the keyboard too: Tab and the arrows move
    // the focus, Space activates the focused one.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::SetCurrentContext(previous);
    return context;
}

}  // namespace

std::optional<RepaintRequest> repaint_request_in(const SDL_Event& event) {
    if (event.type != repaint_event_type()) return std::nullopt;
    const auto due = static_cast<Clock::rep>(reinterpret_cast<std::intptr_t>(event.user.data2));
    return RepaintRequest{reinterpret_cast<std::uintptr_t>(event.user.data1), Clock::time_point(Clock::duration(due))};
}

bool repaint_still_wanted(const RepaintRequest& request, std::uint64_t passes_run) {
    return passes_run == request.pass || passes_run == request.pass + 1;
}

UiContext::UiContext() : imgui_(new_imgui_context()), feeder_(io_of(imgui_)) {}

UiContext::~UiContext() { ImGui::DestroyContext(imgui_); }

void UiContext::request_repaint(std::chrono::milliseconds after) const {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    const auto due =
        Clock::now() + std::clamp(after, std::chrono::milliseconds(0),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(longest_repaint_delay));
    SDL_Event event{};
    event.type = repaint_event_type();
    // NOLINTBEGIN(performance-no-int-to-ptr): SDL's user event carries two pointers' worth of data.
    event.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(passes_run()));
    event.user.data2 = reinterpret_cast<void*>(static_cast<std::intptr_t>(due.time_since_epoch().count()));
    // NOLINTEND(performance-no-int-to-ptr)
    SDL_PushEvent(&event);
}

double UiContext::animation_time() const { return animations_held_ ? 0.0 : ImGui::GetTime(); }

PassOutput UiContext::run_pass(RawInput input, float pixels_per_point, const std::function<void()>& ui) {
    ImGui::SetCurrentContext(imgui_);
    start_frame(std::move(input), pixels_per_point);
    ui();
    return finish_frame(pixels_per_point);
}

void UiContext::start_frame(RawInput input, float pixels_per_point) {
    ImGuiIO& io = ImGui::GetIO();
    close_requested_ = input.close_requested;
    monitor_ = input.monitor;
    if (fonts_.rebuild_wanted(pixels_per_point)) fonts_.rebuild(*io.Fonts, textures_, pixels_per_point);
    std::vector<InputEvent> events = std::exchange(carried_, {});
    events.insert(events.end(), std::make_move_iterator(input.events.begin()),
                  std::make_move_iterator(input.events.end()));
    carried_ = feeder_.feed(std::move(events));
    const ui_yazilim::Rect area = input.screen_rect.value_or(ui_yazilim::Rect{});
    io.DisplaySize = {std::max(area.max_x - area.min_x, 0.0F), std::max(area.max_y - area.min_y, 0.0F)};
    io.DisplayFramebufferScale = {pixels_per_point, pixels_per_point};
    const auto now = Clock::now();
    const float elapsed = last_pass_ ? std::chrono::duration<float>(now - *last_pass_).count() : 0;
    // The toolkit wants time to pass between two frames.
    io.DeltaTime = std::max(elapsed, 1e-4F);
    // A text field's cursor blinks endlessly too: held, it stays shown.
    if (animations_held_) io.ConfigInputTextCursorBlink = false;
    last_pass_ = now;
    ImGui::NewFrame();
}

PassOutput UiContext::finish_frame(float pixels_per_point) {
    ImGui::Render();
    auto converted = ui_yazilim::frame_from_draw_data(*ImGui::GetDrawData());
    PassOutput output{
        .frame = {std::move(converted.primitives), converted.pixels_per_point, textures_.take_delta(), clear_color_},
        .commands = std::exchange(commands_, {}),
        .copied_text = feeder_.take_copied_text(),
        .mouse_cursor = ImGui::GetMouseCursor(),
    };
    passes_run_.fetch_add(1, std::memory_order_acq_rel);
    if (!carried_.empty() || feeder_.releases_pending() || fonts_.rebuild_wanted(pixels_per_point)) {
        request_repaint(std::chrono::milliseconds(0));
    }
    return output;
}

}  // namespace qel_cizici
