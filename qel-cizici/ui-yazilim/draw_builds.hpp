// The entry points each instruction-set build of the draw loop defines in
// its own translation unit, and the faults they report through code that is
// compiled for every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/texture.hpp"

namespace ui_yazilim {

struct DrawBuild {
    void (*draw_p2)(const Texture& texture, const MeshDraw& draw);
    void (*draw_p8)(const Texture& texture, const MeshDraw& draw);
    void (*composite)(const std::uint32_t* source, std::uint32_t* target, std::size_t count);
};

extern const DrawBuild baseline_build;
extern const DrawBuild sse41_build;
extern const DrawBuild avx2_build;

// Defined with the code every processor runs, so a build's fault report
// shares no inline code with it.
[[noreturn]] void index_out_of_range(const char* what);

}  // namespace ui_yazilim
