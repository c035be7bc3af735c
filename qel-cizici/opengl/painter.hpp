// The OpenGL painter of a window: an SDL OpenGL 3.3 core context with robust
// access asked for, and our own drawing of UiFrames into it. Colours and
// texels are premultiplied, so blending is ONE, ONE_MINUS_SRC_ALPHA and the
// pixels match the software painter's up to edge rounding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "qel-cizici/arayuz/frame.hpp"
#include "qel-cizici/arayuz/painter.hpp"
#include "qel-cizici/opengl/functions.hpp"

struct SDL_Window;

namespace qel_cizici {

// Before SDL_CreateWindow with SDL_WINDOW_OPENGL: the context the painter
// asks for (3.3 core, double-buffered, 8 bits a colour, robust access
// losing the context on a reset).
void set_gl_window_attributes();

// Told once, on the window's thread, when the driver reset the context;
// the painter draws nothing after it.
using ContextLostReport = std::function<void(const std::string& reason)>;

class GlPainter final : public Painter {
public:
    // Fails with "OpenGL bağlamı oluşturulamadı: {}" (SDL's text), with
    // "OpenGL işlevi bulunamadı: {}" or with "OpenGL gölgelendiricisi
    // derlenemedi: {}" (the driver's log).
    static norvale::Result<std::unique_ptr<GlPainter>> create(SDL_Window& window, ContextLostReport on_lost);
    ~GlPainter() override;
    GlPainter(const GlPainter&) = delete;
    GlPainter& operator=(const GlPainter&) = delete;
    GlPainter(GlPainter&&) = delete;
    GlPainter& operator=(GlPainter&&) = delete;

    // "renderer / vendor / OpenGL version", as the driver names them.
    std::string description() const;

    // For a frame that is not painted: its new textures set, its freed ones
    // freed, so the next painted frame finds them as the UI left them.
    void apply_textures(const ui_yazilim::TexturesDelta& delta) override;
    // Clears to the frame's colour and draws it into the back buffer, the
    // texture changes applied before and the freed textures freed after.
    void paint(const UiFrame& frame) override;
    // The back buffer as painted: premultiplied RGBA, rows from the top.
    ui_yazilim::Image read_pixels() override;
    void present() override;

private:
    struct Draw;

    GlPainter(SDL_Window& window, void* context, GlFunctions gl, ContextLostReport on_lost);
    norvale::Result<void> create_objects();
    void set_textures(const std::vector<ui_yazilim::TextureChange>& changes);
    void set_texture(const ui_yazilim::TextureChange& change);
    void set_sampling(const ui_yazilim::TextureOptions& options);
    void free_textures(const std::vector<ui_yazilim::TextureId>& ids);
    void draw_primitives(const UiFrame& frame, int width, int height);
    std::vector<Draw> upload_meshes(const UiFrame& frame, int width, int height);
    void check_reset();

    SDL_Window& window_;
    void* context_;
    GlFunctions gl_;
    ContextLostReport on_lost_;
    bool lost_ = false;
    std::uint32_t program_ = 0;
    std::int32_t screen_size_location_ = -1;
    std::uint32_t vertex_array_ = 0;
    std::uint32_t vertex_buffer_ = 0;
    std::uint32_t index_buffer_ = 0;
    // The texture names of OpenGL by our ids.
    std::unordered_map<ui_yazilim::TextureId, std::uint32_t, ui_yazilim::TextureIdHash> textures_;
};

}  // namespace qel_cizici
