// The benchmarks' OpenGL window: a 1920 × 1080 SDL window with our painter
// under Mesa's llvmpipe in an Xvfb started for it, and the time of a step
// once llvmpipe has finished it.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "qel-cizici/opengl/functions.hpp"
#include "qel-cizici/opengl/painter.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::bench {

struct GlWindow {
    static constexpr int width = 1920;
    static constexpr int height = 1080;

    testing::XvfbServer xvfb{"1920x1080x24"};
    SDL_Window* window = nullptr;
    std::unique_ptr<qel_cizici::GlPainter> painter;
    PFNGLFINISHPROC finish = nullptr;

    // Prints the driver's description once the painter exists.
    GlWindow() {
        SDL_Init(SDL_INIT_VIDEO);
        qel_cizici::set_gl_window_attributes();
        window = SDL_CreateWindow("olcum", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (window == nullptr) return;
        auto created = qel_cizici::GlPainter::create(*window, {});
        if (!created) return;
        painter = std::move(*created);
        std::printf("%s\n", painter->description().c_str());
        SDL_GL_SetSwapInterval(0);
        finish = reinterpret_cast<PFNGLFINISHPROC>(SDL_GL_GetProcAddress("glFinish"));
    }
    ~GlWindow() {
        painter.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    bool ready() const { return painter != nullptr; }

    // Milliseconds `step` takes once llvmpipe has finished it.
    template <class Step>
    double waited_ms(Step step) const {
        const auto start = std::chrono::steady_clock::now();
        step();
        finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

}  // namespace norvale::bench
