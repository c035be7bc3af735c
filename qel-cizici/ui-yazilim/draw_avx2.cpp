// The avx2 build of the draw loop (the compiler flags and UI_YAZILIM_ISA
// come from CMakeLists.txt).
#include "qel-cizici/ui-yazilim/draw_loop.hpp"

namespace ui_yazilim {
namespace {

void composite_run(const std::uint32_t* source, std::uint32_t* target, std::size_t count) {
    Simd::over(target, source, count);
}

}  // namespace

const DrawBuild avx2_build{&draw_mesh_loop<2>, &draw_mesh_loop<8>, &composite_run};

}  // namespace ui_yazilim
