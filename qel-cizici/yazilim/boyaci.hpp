// The software window's painter: the CPU rasterizer paints each frame into
// a buffer of 0x00RRGGBB words, and SDL's window surface shows it. No
// graphics API is touched (SDL_FRAMEBUFFER_ACCELERATION is off; on X11 SDL
// presents through MIT-SHM), so the window runs where no driver works.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "qel-cizici/arayuz/painter.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"

struct SDL_Window;

namespace qel_cizici {

// The buffer's pixel for a fill colour (red, green, blue from 0 to 1;
// alpha ignored, the fill is opaque).
std::uint32_t dolgu_pikseli(const std::array<float, 4>& renk);

// The buffer's size for a client area of `genislik` × `yukseklik` pixels:
// each side at least 1, so a minimised window (no client area) still gives
// a screenshot, of 1 × 1.
struct TamponBoyutu {
    std::size_t genislik = 1;
    std::size_t yukseklik = 1;
    friend bool operator==(const TamponBoyutu&, const TamponBoyutu&) = default;
};
TamponBoyutu tampon_boyutu(int genislik, int yukseklik);

class YazilimBoyaci final : public Painter {
public:
    // Fails with "Yazılım çizicisinin piksel yüzeyi oluşturulamadı: {}"
    // (SDL's text) when the window has no surface to show pixels in.
    static norvale::Result<std::unique_ptr<YazilimBoyaci>> create(SDL_Window& window);

    void apply_textures(const ui_yazilim::TexturesDelta& delta) override;
    // Sizes the buffer to the client area (anew only when that changed),
    // fills it with the frame's clear colour and paints the frame over it.
    void paint(const UiFrame& frame) override;
    // The buffer as painted, opaque.
    ui_yazilim::Image read_pixels() override;
    // Copies the buffer to the window from its top left corner, converted
    // when the surface's format is not 0x00RRGGBB. A surface SDL cannot give
    // is logged ("Yazılım çizicisi kareyi gösteremedi: {}"): the frame is
    // not shown and the next one tries again.
    void present() override;

    const ui_yazilim::MeshRasterizer& rasterizer() const { return rasterizer_; }

private:
    explicit YazilimBoyaci(SDL_Window& window) : window_(window) {}

    SDL_Window& window_;
    ui_yazilim::MeshRasterizer rasterizer_{true};
    TamponBoyutu boyut_;
    std::vector<std::uint32_t> tampon_ = std::vector<std::uint32_t>(1);
};

}  // namespace qel_cizici
