// The test application's UI: what its window shows, shared by the program
// and the tests that replay its frames. Flat and translucent fills, an
// anti-aliased circle and the toolkit's built-in font, so every painter's
// edges and blending show, with no font file that could differ.
#pragma once

#include <imgui.h>

namespace qel_cizici::deneme {

inline constexpr float ornek_genislik = 240;
inline constexpr float ornek_yukseklik = 120;

inline void ornegi_ciz() {
    ImDrawList& cizim = *ImGui::GetBackgroundDrawList();
    cizim.AddRectFilled({10, 10}, {90, 60}, IM_COL32(255, 0, 0, 255));
    cizim.AddRectFilled({50, 30}, {130, 90}, IM_COL32(0, 64, 255, 128), 8);
    cizim.AddCircleFilled({180, 50}, 30, IM_COL32(255, 220, 0, 255));
    cizim.AddLine({10, 110}, {230, 70}, IM_COL32(255, 255, 255, 255), 2);
    cizim.AddText({12, 94}, IM_COL32(240, 240, 240, 255), "Norvale 0123 ABC");
}

}  // namespace qel_cizici::deneme
