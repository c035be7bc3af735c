#include "qel-cizici/opengl/functions.hpp"

#include <SDL2/SDL_video.h>

#include <string>

namespace qel_cizici {
namespace {

template <class F>
bool load_one(F& function, const char* name) {
    function = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return function != nullptr;
}

}  // namespace

norvale::Result<GlFunctions> GlFunctions::load() {
    GlFunctions gl;
#define QEL_GL_LOAD(type, member, name) \
    if (!load_one(gl.member, name)) return norvale::fail(std::string("OpenGL işlevi bulunamadı: ") + name);
    QEL_GL_FUNCTIONS(QEL_GL_LOAD)
#undef QEL_GL_LOAD
    // GLX hands out an address for any name, so the extension decides.
    if (SDL_GL_ExtensionSupported("GL_KHR_robustness") == SDL_TRUE) {
        load_one(gl.get_graphics_reset_status, "glGetGraphicsResetStatus");
    } else if (SDL_GL_ExtensionSupported("GL_ARB_robustness") == SDL_TRUE) {
        load_one(gl.get_graphics_reset_status, "glGetGraphicsResetStatusARB");
    }
    return gl;
}

}  // namespace qel_cizici
