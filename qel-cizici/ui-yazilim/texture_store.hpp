// The textures a rasterizer holds between frames: a frame's texture changes
// applied before it is painted, its frees after, and a change counter per
// texture that tells cached drawings when a texture they used has changed.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/texture.hpp"

namespace ui_yazilim {

class TextureStore {
public:
    explicit TextureStore(bool swap_red_blue) : swap_red_blue_(swap_red_blue) {}

    // Applies `delta.set` in order. A whole image replaces the texture (in
    // place when the size is unchanged); an image of no texels removes it.
    // A patch writes into an existing texture and is ignored for an unknown
    // id. Every change counts towards the texture's generation. Panics for
    // an image whose texel count is not width × height and for a patch that
    // does not lie inside its texture.
    void apply(const TexturesDelta& delta);
    // Removes every id of `delta.freed`; unknown ids are ignored.
    void free(const TexturesDelta& delta);

    const Texture* find(const TextureId& id) const;
    // 0 for a texture that never changed; wraps.
    std::uint32_t generation(const TextureId& id) const;
    bool empty() const { return textures_.empty(); }

private:
    void apply_change(const TextureId& id, const ImageChange& change);
    void replace(const TextureId& id, const ImageChange& change);
    void patch(Texture& texture, const ImageChange& change) const;

    bool swap_red_blue_;
    std::unordered_map<TextureId, Texture, TextureIdHash> textures_;
    std::unordered_map<TextureId, std::uint32_t, TextureIdHash> generations_;
};

}  // namespace ui_yazilim
