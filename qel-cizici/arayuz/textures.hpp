// The textures a window's UI draws with, by id, and the changes the painters
// have to make to theirs each frame. The font atlas is the managed texture
// 0; everything else (a logo, a banner, the remote screen) is a user texture
// whose number the UI hands to the toolkit as its texture id. Every texel is
// premultiplied by its alpha.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace qel_cizici {

inline constexpr ui_yazilim::TextureId font_atlas_texture{ui_yazilim::TextureId::Kind::managed, 0};

class TextureRegistry {
public:
    // A new user texture holding `image`. Numbers are never reused, so a
    // painter never confuses a freed texture with a later one.
    ui_yazilim::TextureId add(ui_yazilim::Image image, ui_yazilim::TextureOptions options);
    // Replaces the whole image of `id`, a known texture or the font atlas.
    void set(ui_yazilim::TextureId id, ui_yazilim::Image image, ui_yazilim::TextureOptions options);
    // Replaces the texels of `id` from `position` (x, y) on; the patch must
    // lie inside the texture.
    void patch(ui_yazilim::TextureId id, std::array<std::size_t, 2> position, ui_yazilim::Image image,
               ui_yazilim::TextureOptions options);
    // Frees a known texture after the frame that is being built.
    void free(ui_yazilim::TextureId id);

    // The changes since the last call, in the order they were made.
    ui_yazilim::TexturesDelta take_delta();

    // A texture updated every frame (the remote screen) would otherwise
    // allocate and fault in a fresh image each time: once the painter has
    // copied a delta's texels, `recycle` keeps the roomiest buffer of each
    // live user texture, and `spare_texels` hands it back (empty when there
    // is none) to whoever writes that texture's next image. No buffer it
    // hands back is in a delta the painter has yet to copy.
    void recycle(ui_yazilim::TexturesDelta delta);
    std::vector<ui_yazilim::Rgba> spare_texels(ui_yazilim::TextureId id);

private:
    using Size = std::array<std::size_t, 2>;
    const Size& size_of(ui_yazilim::TextureId id) const;

    std::uint64_t next_user_number_ = 1;
    // Width and height of each live texture; the texels live with the painters.
    std::map<ui_yazilim::TextureId, Size> sizes_;
    ui_yazilim::TexturesDelta delta_;
    std::map<ui_yazilim::TextureId, std::vector<ui_yazilim::Rgba>> spares_;
};

// The toolkit's texture id of a texture: a user texture's number; the font
// atlas keeps the toolkit's null id.
void* imgui_texture_id(ui_yazilim::TextureId id);

}  // namespace qel_cizici
