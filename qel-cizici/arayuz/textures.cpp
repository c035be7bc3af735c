#include "qel-cizici/arayuz/textures.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "qel-cizici/panik.hpp"

namespace qel_cizici {
namespace {

void check_texels(const ui_yazilim::Image& image) {
    if (image.texels.size() != image.width * image.height) {
        panik("doku boyutu tutarsız: " + std::to_string(image.width) + "×" + std::to_string(image.height) + ", " +
              std::to_string(image.texels.size()) + " teksel");
    }
}

}  // namespace

ui_yazilim::TextureId TextureRegistry::add(ui_yazilim::Image image, ui_yazilim::TextureOptions options) {
    const ui_yazilim::TextureId id{ui_yazilim::TextureId::Kind::user, next_user_number_++};
    sizes_[id] = {image.width, image.height};
    set(id, std::move(image), options);
    return id;
}

void TextureRegistry::set(ui_yazilim::TextureId id, ui_yazilim::Image image, ui_yazilim::TextureOptions options) {
    check_texels(image);
    if (id != font_atlas_texture) size_of(id);
    sizes_[id] = {image.width, image.height};
    delta_.set.push_back({id, {std::move(image), options, std::nullopt}});
}

void TextureRegistry::patch(ui_yazilim::TextureId id, std::array<std::size_t, 2> position, ui_yazilim::Image image,
                            ui_yazilim::TextureOptions options) {
    check_texels(image);
    const auto& [width, height] = size_of(id);
    if (position[0] > width || image.width > width - position[0] || position[1] > height ||
        image.height > height - position[1]) {
        panik("doku yaması dokunun dışında");
    }
    delta_.set.push_back({id, {std::move(image), options, position}});
}

void TextureRegistry::free(ui_yazilim::TextureId id) {
    if (id == font_atlas_texture) panik("yazı tipi dokusu bırakılamaz");
    size_of(id);
    sizes_.erase(id);
    spares_.erase(id);
    delta_.freed.push_back(id);
}

ui_yazilim::TexturesDelta TextureRegistry::take_delta() { return std::exchange(delta_, {}); }

void TextureRegistry::recycle(ui_yazilim::TexturesDelta delta) {
    for (auto& change : delta.set) {
        // A texture freed since (or the atlas, rebuilt rarely) keeps nothing.
        if (change.id == font_atlas_texture || !sizes_.contains(change.id)) continue;
        auto& texels = change.change.image.texels;
        auto& spare = spares_[change.id];
        if (texels.capacity() >= spare.capacity()) spare = std::move(texels);
    }
}

std::vector<ui_yazilim::Rgba> TextureRegistry::spare_texels(ui_yazilim::TextureId id) {
    const auto found = spares_.find(id);
    if (found == spares_.end()) return {};
    auto texels = std::move(found->second);
    spares_.erase(found);
    return texels;
}

const TextureRegistry::Size& TextureRegistry::size_of(ui_yazilim::TextureId id) const {
    const auto found = sizes_.find(id);
    if (found == sizes_.end()) panik("bilinmeyen doku: " + std::to_string(id.number));
    return found->second;
}

void* imgui_texture_id(ui_yazilim::TextureId id) {
    if (id == font_atlas_texture) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id.number));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace qel_cizici
