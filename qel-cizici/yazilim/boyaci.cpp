#include "qel-cizici/yazilim/boyaci.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/log.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view log_target = "qel_cizici::yazilim";

std::uint32_t kanal(float deger) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(deger, 0.0F, 1.0F) * 255.0F));
}

// The client area in pixels; a minimised window has none.
TamponBoyutu istemci_tamponu(SDL_Window& pencere) {
    if ((SDL_GetWindowFlags(&pencere) & SDL_WINDOW_MINIMIZED) != 0) return tampon_boyutu(0, 0);
    int genislik = 0;
    int yukseklik = 0;
    SDL_GetWindowSizeInPixels(&pencere, &genislik, &yukseklik);
    return tampon_boyutu(genislik, yukseklik);
}

// Whether a window event may leave the screen showing other pixels than
// the window's buffer: the window was uncovered, shown or restored, and the
// X server keeps no copy of a hidden window's pixels.
bool ekrandakini_bozar(std::uint8_t pencere_olayi) {
    return pencere_olayi == SDL_WINDOWEVENT_EXPOSED || pencere_olayi == SDL_WINDOWEVENT_SHOWN ||
           pencere_olayi == SDL_WINDOWEVENT_RESTORED;
}

}  // namespace

std::uint32_t dolgu_pikseli(const std::array<float, 4>& renk) {
    return kanal(renk[0]) << 16 | kanal(renk[1]) << 8 | kanal(renk[2]);
}

TamponBoyutu tampon_boyutu(int genislik, int yukseklik) {
    return {static_cast<std::size_t>(std::max(genislik, 1)), static_cast<std::size_t>(std::max(yukseklik, 1))};
}

YazilimBoyaci::YazilimBoyaci(SDL_Window& window) : window_(window), pencere_kimligi_(SDL_GetWindowID(&window)) {
    SDL_AddEventWatch(&YazilimBoyaci::olay_izle, this);
}

// SDL runs no watch while it is being removed, so none runs after this.
YazilimBoyaci::~YazilimBoyaci() { SDL_DelEventWatch(&YazilimBoyaci::olay_izle, this); }

int YazilimBoyaci::olay_izle(void* boyaci, SDL_Event* olay) {
    auto& bu = *static_cast<YazilimBoyaci*>(boyaci);
    if (olay->type == SDL_WINDOWEVENT && olay->window.windowID == bu.pencere_kimligi_ &&
        ekrandakini_bozar(olay->window.event))
        bu.ekran_bozuk_ = true;
    return 0;
}

norvale::Result<std::unique_ptr<YazilimBoyaci>> YazilimBoyaci::create(SDL_Window& window) {
    // Without it SDL may show the surface through an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(&window) == nullptr) {
        return norvale::fail(fmt::format("Yazılım çizicisinin piksel yüzeyi oluşturulamadı: {}", SDL_GetError()));
    }
    return std::unique_ptr<YazilimBoyaci>(new YazilimBoyaci(window));
}

void YazilimBoyaci::apply_textures(const ui_yazilim::TexturesDelta& delta) {
    rasterizer_.apply_textures_delta(delta);
    rasterizer_.free_textures(delta);
}

// Painting straight into the surface saves copying every frame.
std::span<std::uint32_t> YazilimBoyaci::hedef(TamponBoyutu boyut) {
    const std::size_t pikseller = boyut.genislik * boyut.yukseklik;
    SDL_Surface* yuzey = SDL_GetWindowSurface(&window_);
    yuzeyde_ = yuzey != nullptr && yuzey->format->format == SDL_PIXELFORMAT_XRGB8888 &&
               static_cast<std::size_t>(yuzey->w) == boyut.genislik &&
               static_cast<std::size_t>(yuzey->h) == boyut.yukseklik &&
               static_cast<std::size_t>(yuzey->pitch) == boyut.genislik * sizeof(std::uint32_t);
    if (yuzeyde_) return {static_cast<std::uint32_t*>(yuzey->pixels), pikseller};
    if (tampon_.size() != pikseller) tampon_ = std::vector<std::uint32_t>(pikseller);
    return tampon_;
}

void YazilimBoyaci::paint(const UiFrame& frame) {
    const std::uint32_t* onceki = boyanan_.data();
    boyut_ = istemci_tamponu(window_);
    boyanan_ = hedef(boyut_);
    const std::uint32_t dolgu = dolgu_pikseli(frame.clear_color);
    // A surface SDL made anew, or the own buffer in its place, holds none of
    // the last frame's pixels.
    const bool hepsi = boyanan_.data() != onceki || dolgu != dolgu_;
    dolgu_ = dolgu;
    degisen_ = rasterizer_.paint_changes(
        ui_yazilim::TargetView::of(boyanan_.data(), boyanan_.size(), boyut_.genislik, boyut_.yukseklik),
        frame.primitives, frame.textures_delta, frame.pixels_per_point, dolgu, hepsi);
}

ui_yazilim::Image YazilimBoyaci::read_pixels() {
    if (boyanan_.empty()) return {};
    ui_yazilim::Image goruntu{boyut_.genislik, boyut_.yukseklik, std::vector<ui_yazilim::Rgba>(boyanan_.size())};
    std::ranges::transform(boyanan_, goruntu.texels.begin(), [](std::uint32_t piksel) {
        return ui_yazilim::Rgba{static_cast<std::uint8_t>(piksel >> 16), static_cast<std::uint8_t>(piksel >> 8),
                                static_cast<std::uint8_t>(piksel), 255};
    });
    return goruntu;
}

void YazilimBoyaci::present() {
    SDL_Surface* yuzey = SDL_GetWindowSurface(&window_);
    if (yuzey == nullptr) {
        norvale::log::error(log_target, fmt::format("Yazılım çizicisi kareyi gösteremedi: {}", SDL_GetError()));
        return;
    }
    const int genislik = std::min(static_cast<int>(boyut_.genislik), yuzey->w);
    const int yukseklik = std::min(static_cast<int>(boyut_.yukseklik), yuzey->h);
    if (!yuzeyde_ && !tampon_.empty() && genislik > 0 && yukseklik > 0) {
        SDL_ConvertPixels(genislik, yukseklik, SDL_PIXELFORMAT_XRGB8888, tampon_.data(),
                          static_cast<int>(boyut_.genislik * sizeof(std::uint32_t)), yuzey->format->format,
                          yuzey->pixels, yuzey->pitch);
    }
    if (ekran_bozuk_.exchange(false)) {
        SDL_UpdateWindowSurface(&window_);
        return;
    }
    std::vector<SDL_Rect> alanlar;
    for (const ui_yazilim::LayerBox& kutu : degisen_) {
        const SDL_Rect alan{static_cast<int>(kutu.x0), static_cast<int>(kutu.y0), static_cast<int>(kutu.width),
                            static_cast<int>(kutu.height)};
        SDL_Rect gorunen;
        const SDL_Rect yuzey_alani{0, 0, genislik, yukseklik};
        if (SDL_IntersectRect(&alan, &yuzey_alani, &gorunen) == SDL_TRUE) alanlar.push_back(gorunen);
    }
    if (!alanlar.empty()) SDL_UpdateWindowSurfaceRects(&window_, alanlar.data(), static_cast<int>(alanlar.size()));
}

}  // namespace qel_cizici
