#include "qel-cizici/ui-yazilim/texture_store.hpp"

#include <bit>
#include <span>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/pool_work.hpp"

namespace ui_yazilim {
namespace {

// A whole image of `parallel_texels` or more is converted on the pool in
// pieces of this many texels, into a new pixel list or in place; a smaller
// one (the toolkit's font atlas, an icon) on the painting thread.
constexpr std::size_t conversion_piece_texels = 4096;
constexpr std::size_t parallel_texels = 65536;

void convert(std::span<const Rgba> from, std::span<std::uint32_t> to, bool swap) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        const auto texel = std::bit_cast<std::uint32_t>(from[i]);
        to[i] = swap ? swap_red_blue(texel) : texel;
    }
}

void convert_image(std::span<const Rgba> from, std::span<std::uint32_t> to, bool swap) {
    run_pieces(from.size(), parallel_texels, {0, from.size(), conversion_piece_texels},
               [&](std::size_t begin, std::size_t end) {
                   convert(from.subspan(begin, end - begin), to.subspan(begin, end - begin), swap);
               });
}

void check_texel_count(const Image& image) {
    const std::size_t count = image.texels.size();
    const bool matches =
        image.width == 0 ? count == 0 : count % image.width == 0 && count / image.width == image.height;
    if (!matches) qel_cizici::panik("image texel count is not width × height");
}

Texture new_texture(const ImageChange& change, bool swap) {
    const Image& image = change.image;
    Texture texture{.pixels = std::vector<std::uint32_t>(image.texels.size()),
                    .width = image.width,
                    .height = image.height,
                    .width_f = static_cast<float>(image.width),
                    .height_f = static_cast<float>(image.height),
                    .options = change.options,
                    .corner_texel = 0,
                    .last_x = static_cast<std::int32_t>(image.width - 1),
                    .last_y = static_cast<std::int32_t>(image.height - 1)};
    convert_image(image.texels, texture.pixels, swap);
    texture.corner_texel = texture.pixels[0];
    return texture;
}

}  // namespace

void TextureStore::apply(const TexturesDelta& delta) {
    for (const TextureChange& change : delta.set) apply_change(change.id, change.change);
}

void TextureStore::free(const TexturesDelta& delta) {
    for (const TextureId& id : delta.freed) {
        textures_.erase(id);
        generations_.erase(id);
    }
}

const Texture* TextureStore::find(const TextureId& id) const {
    const auto found = textures_.find(id);
    return found == textures_.end() ? nullptr : &found->second;
}

std::uint32_t TextureStore::generation(const TextureId& id) const {
    const auto found = generations_.find(id);
    return found == generations_.end() ? 0 : found->second;
}

void TextureStore::apply_change(const TextureId& id, const ImageChange& change) {
    check_texel_count(change.image);
    ++generations_[id];
    if (!change.position) return replace(id, change);
    const auto found = textures_.find(id);
    if (found != textures_.end()) patch(found->second, change);
}

void TextureStore::replace(const TextureId& id, const ImageChange& change) {
    const Image& image = change.image;
    // Nothing can be sampled from an image without texels.
    if (image.texels.empty()) {
        textures_.erase(id);
        return;
    }
    const auto found = textures_.find(id);
    if (found == textures_.end() || found->second.width != image.width || found->second.height != image.height) {
        textures_.insert_or_assign(id, new_texture(change, swap_red_blue_));
        return;
    }
    Texture& texture = found->second;
    convert_image(image.texels, texture.pixels, swap_red_blue_);
    texture.corner_texel = texture.pixels[0];
    texture.options = change.options;
}

void TextureStore::patch(Texture& texture, const ImageChange& change) const {
    const Image& image = change.image;
    const auto [x, y] = *change.position;
    // Checked per axis: a patch past the right edge would otherwise land,
    // unnoticed, at the start of the next row.
    if (x > texture.width || image.width > texture.width - x || y > texture.height || image.height > texture.height - y)
        qel_cizici::panik("texture patch outside its texture");
    const std::span<const Rgba> texels(image.texels);
    for (std::size_t row = 0; row < image.height; ++row) {
        const std::span<std::uint32_t> to(texture.pixels.data() + (y + row) * texture.width + x, image.width);
        convert(texels.subspan(row * image.width, image.width), to, swap_red_blue_);
    }
    if (x == 0 && y == 0 && !image.texels.empty()) texture.corner_texel = texture.pixels[0];
}

}  // namespace ui_yazilim
