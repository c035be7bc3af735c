// The software window's painter: the CPU rasterizer paints each frame into
// a buffer of 0x00RRGGBB words, and SDL's window surface shows it. No
// graphics API is touched (SDL_FRAMEBUFFER_ACCELERATION is off; on X11 SDL
// presents through MIT-SHM), so the window runs where no driver works.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "qel-cizici/arayuz/painter.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"

struct SDL_Window;
union SDL_Event;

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
    // Paints the frame over the clear colour's fill into a buffer of the
    // client area's size: the window's surface itself when it holds
    // 0x00RRGGBB words of that size without row padding, else a buffer of
    // its own (made anew only when the size changed). The buffer keeps its
    // pixels between frames, so only the tiles that changed are written
    // again; all of them when the buffer or the clear colour is new.
    void paint(const UiFrame& frame) override;
    // The frame as painted, opaque; between its paint and the next event.
    ui_yazilim::Image read_pixels() override;
    // Shows the frame: the surface as painted, or the own buffer copied to
    // it from its top left corner, converted to the surface's format. Only
    // the tiles the last paint changed go to the screen. A surface SDL
    // cannot give is logged ("Yazılım çizicisi kareyi gösteremedi: {}"):
    // the frame is not shown and the next one tries again.
    void present() override;

    ~YazilimBoyaci() override;
    YazilimBoyaci(const YazilimBoyaci&) = delete;
    YazilimBoyaci& operator=(const YazilimBoyaci&) = delete;

private:
    explicit YazilimBoyaci(SDL_Window& window);
    std::span<std::uint32_t> hedef(TamponBoyutu boyut);
    // SDL's event watch, on whichever thread queues an event.
    static int olay_izle(void* boyaci, SDL_Event* olay);

    SDL_Window& window_;
    ui_yazilim::MeshRasterizer rasterizer_{true};
    TamponBoyutu boyut_;
    // The last frame's pixels: the surface's (valid until SDL handles the
    // next resize) or `tampon_`.
    std::span<std::uint32_t> boyanan_;
    bool yuzeyde_ = false;
    std::vector<std::uint32_t> tampon_;
    // What the last paint filled with: a new fill repaints every tile.
    std::uint32_t dolgu_ = 0;
    // Where the last paint changed the buffer.
    std::vector<ui_yazilim::LayerBox> degisen_;
    std::uint32_t pencere_kimligi_;
    // The screen may show other pixels than the buffer: the next present
    // shows all of it.
    std::atomic<bool> ekran_bozuk_{true};
};

}  // namespace qel_cizici
