#include "qel-cizici/yazilim/tests/png.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstring>
#include <memory>

namespace qel_cizici::deneme {

std::optional<ui_yazilim::Image> png_oku(const std::filesystem::path& yol) {
    int genislik = 0;
    int yukseklik = 0;
    int kanallar = 0;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pikseller(
        stbi_load(yol.c_str(), &genislik, &yukseklik, &kanallar, 4), stbi_image_free);
    if (!pikseller) return std::nullopt;
    ui_yazilim::Image goruntu{static_cast<std::size_t>(genislik), static_cast<std::size_t>(yukseklik), {}};
    goruntu.texels.resize(goruntu.width * goruntu.height);
    std::memcpy(goruntu.texels.data(), pikseller.get(), goruntu.texels.size() * 4);
    return goruntu;
}

void png_yaz(const std::filesystem::path& yol, const ui_yazilim::Image& goruntu) {
    stbi_write_png(yol.c_str(), static_cast<int>(goruntu.width), static_cast<int>(goruntu.height), 4,
                   goruntu.texels.data(), static_cast<int>(goruntu.width * 4));
}

std::filesystem::path ornek_altin_yolu() { return std::filesystem::path(YAZILIM_ALTINLAR) / "ornek.png"; }

}  // namespace qel_cizici::deneme
