// What the file window's pieces draw with beyond the kit: framed areas,
// rows split between a left and a right end, small buttons, hover texts,
// and the error notice.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/kit/widgets.hpp"
#include "core/viewer/kuyruk_turleri.hpp"

namespace norvale::viewer_ui {

// The commands one frame of the file window collects, in order.
using FileCommands = std::vector<kuyruk::KuyrukKomutu>;

struct FrameLook {
    kit::Colour fill;
    kit::Colour stroke;
    float radius = 0;
    ImVec2 margin;
};

// `body` inside a frame as wide as the available width and as high as
// what it draws; the body's available width is the frame's inner width.
void framed(const FrameLook& look, const std::function<void()>& body);

// A row of the interaction height whose `left` items go from the left end
// and whose `right` items go from the right end leftwards.
void split_row(kit::Ui& ui, const std::function<void()>& left, const std::function<void()>& right);

// The toolkit's small button, placed in the kit's row; disabled when not
// `enabled`. True when clicked.
bool small_button(kit::Ui& ui, std::string_view text, bool enabled = true);
// The kit's filled button in `primary`, faded and taking no click while
// disabled. True when clicked.
bool primary_action(kit::Ui& ui, std::string_view text, bool enabled = true);
// The toolkit's standard button, placed in the kit's row.
bool standard_button(kit::Ui& ui, std::string_view text);

// A one-line text field `width` wide (the rest of the row when 0) with a
// hint, placed in the kit's row.
void text_field(kit::Ui& ui, const char* id, std::string_view hint, std::string& text, float width = 0);

// A hover text over the last item; `disabled_too` also while it is disabled.
void hover_text(std::string_view text, bool disabled_too = false);

// The error notice frame of the panes and the permission notice.
void error_notice(kit::Ui& ui, std::string_view text);

// `panel` moved `t` of the way towards `primary`.
kit::Colour towards_primary(const kit::Ui& ui, kit::Colour from, float t);

}  // namespace norvale::viewer_ui
