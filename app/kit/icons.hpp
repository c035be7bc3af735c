// The kit's icons, drawn with lines, paths, circles and meshes so that they
// stay sharp at any size. Each is centred on (cx, cy); the size-relative
// ones take their half-extent. Colours are premultiplied; a fully
// transparent one draws nothing. A window builds each icon once per place,
// size and colour and copies it after (`CachedShape`).
#pragma once

#include <imgui.h>

#include <string_view>

#include "app/kit/theme.hpp"

namespace norvale::kit {

void draw_arrow_icon(ImDrawList& painter, float cx, float cy, Colour colour, bool up);
// A laptop for "macos" (any case), else a monitor; always white.
void draw_os_icon(ImDrawList& painter, float cx, float cy, float d, std::string_view os_name);
void draw_shield_check_icon(ImDrawList& painter, float cx, float cy, float c, Colour colour);
void draw_refresh_icon(ImDrawList& painter, float cx, float cy, float c, Colour colour);
void draw_speaker_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour, bool on);
void draw_broadcast_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour);
void draw_microphone_icon(ImDrawList& painter, float cx, float cy, Colour colour, bool on);
void draw_document_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour);
void draw_star_icon(ImDrawList& painter, float cx, float cy, float s, Colour colour, bool filled);
// The mark of an error line, in an 18 × 18 square.
void draw_notice_mark(ImDrawList& painter, float cx, float cy, Colour colour);

// Whether `os_name` names the system drawn as a laptop.
bool is_macos(std::string_view os_name);

}  // namespace norvale::kit
