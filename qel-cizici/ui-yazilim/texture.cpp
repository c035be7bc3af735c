#include "qel-cizici/ui-yazilim/texture.hpp"

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/texel_sampling.hpp"

namespace ui_yazilim {

std::uint32_t sample_texel(const Texture& texture, float u, float v) { return sample_at(texture, u, v); }

void texel_outside_texture() { qel_cizici::panik("texel index outside its texture"); }

}  // namespace ui_yazilim
