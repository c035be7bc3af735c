// What the window loop needs of a painter, whichever graphics it draws with:
// textures kept in step for frames it does not paint, a frame painted into
// the back buffer, that buffer read back for a screenshot, and shown.
#pragma once

#include "qel-cizici/arayuz/frame.hpp"

namespace qel_cizici {

class Painter {
public:
    Painter() = default;
    virtual ~Painter() = default;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // For a frame that is not painted: its textures set and freed as the UI
    // left them.
    virtual void apply_textures(const ui_yazilim::TexturesDelta& delta) = 0;
    // Clears to the frame's colour and draws it, its texture changes included.
    virtual void paint(const UiFrame& frame) = 0;
    // The back buffer as painted: premultiplied RGBA, rows from the top.
    virtual ui_yazilim::Image read_pixels() = 0;
    virtual void present() = 0;
};

}  // namespace qel_cizici
