// A toolkit context without a window for frame tests: passes of the
// page's or dialog's frame with input fed one transition per pass.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/widgets.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::main_ui {

class HeadlessFrame : public ::testing::Test {
protected:
    HeadlessFrame() { ImGui::SetCurrentContext(context_.imgui()); }
    ~HeadlessFrame() override { dil::dil_sec("tr"); }

    void pass(const std::function<void()>& body, std::vector<qel_cizici::InputEvent> events = {}) {
        context_.run_pass({ui_yazilim::Rect{0, 0, screen_width, screen_height}, std::move(events)}, 1, body);
    }
    // Moves there, presses and releases, one step a frame.
    void click_at(ImVec2 at, const std::function<void()>& body) {
        pass(body, {qel_cizici::PointerMoved{at.x, at.y}});
        pass(body, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
        pass(body, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
    }

    float screen_width = 800;
    float screen_height = 600;
    qel_cizici::UiContext context_;
    kit::Ui ui_{context_, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
};

}  // namespace norvale::main_ui
