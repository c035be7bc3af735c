// The reference painter of the Mesa comparison: one comparison scene drawn
// by ImGui's own OpenGL 3 backend into an offscreen framebuffer of a hidden
// SDL window, its pixels written as rows of R, G, B, A bytes, top row first.
// A program of its own, so whatever Mesa does to the floating-point state of
// its process (flushing denormals) cannot touch the software painter's.
//
//   ui_yazilim_gl_reference SCENE PIXELS_PER_POINT WIDTH HEIGHT OUT_FILE [REPEATS]
//
// With REPEATS it also paints the frame that many times more, each time
// cleared, drawn and finished (glFinish), and prints each time in
// milliseconds on a line of its own: the benchmark's llvmpipe figures.
//
// Exits 0 on success, 3 when the renderer is not llvmpipe, 2 for anything
// else that fails.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "qel-cizici/ui-yazilim/tests/comparison_scenes.hpp"

namespace {

using namespace ui_yazilim::testing;

// Every entry point this program calls itself, through SDL, so it needs no
// link to a GL library of its own.
template <class Function>
Function* entry(const char* name) {
    return reinterpret_cast<Function*>(SDL_GL_GetProcAddress(name));
}

struct Gl {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers =
        entry<std::remove_pointer_t<PFNGLGENFRAMEBUFFERSPROC>>("glGenFramebuffers");
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer =
        entry<std::remove_pointer_t<PFNGLBINDFRAMEBUFFERPROC>>("glBindFramebuffer");
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers =
        entry<std::remove_pointer_t<PFNGLGENRENDERBUFFERSPROC>>("glGenRenderbuffers");
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer =
        entry<std::remove_pointer_t<PFNGLBINDRENDERBUFFERPROC>>("glBindRenderbuffer");
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage =
        entry<std::remove_pointer_t<PFNGLRENDERBUFFERSTORAGEPROC>>("glRenderbufferStorage");
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer =
        entry<std::remove_pointer_t<PFNGLFRAMEBUFFERRENDERBUFFERPROC>>("glFramebufferRenderbuffer");
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status =
        entry<std::remove_pointer_t<PFNGLCHECKFRAMEBUFFERSTATUSPROC>>("glCheckFramebufferStatus");
    decltype(&glGetString) get_string = entry<decltype(glGetString)>("glGetString");
    decltype(&glGenTextures) gen_textures = entry<decltype(glGenTextures)>("glGenTextures");
    decltype(&glBindTexture) bind_texture = entry<decltype(glBindTexture)>("glBindTexture");
    decltype(&glTexParameteri) tex_parameter = entry<decltype(glTexParameteri)>("glTexParameteri");
    decltype(&glPixelStorei) pixel_store = entry<decltype(glPixelStorei)>("glPixelStorei");
    decltype(&glTexImage2D) tex_image = entry<decltype(glTexImage2D)>("glTexImage2D");
    decltype(&glReadPixels) read_pixels = entry<decltype(glReadPixels)>("glReadPixels");
    decltype(&glViewport) viewport = entry<decltype(glViewport)>("glViewport");
    decltype(&glClearColor) clear_colour = entry<decltype(glClearColor)>("glClearColor");
    decltype(&glClear) clear = entry<decltype(glClear)>("glClear");
    decltype(&glFinish) finish = entry<decltype(glFinish)>("glFinish");
};

bool offscreen_target(const Gl& gl, int width, int height) {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    gl.gen_framebuffers(1, &framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.gen_renderbuffers(1, &colour);
    gl.bind_renderbuffer(GL_RENDERBUFFER, colour);
    gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    return gl.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

ImTextureID upload_image(const Gl& gl, int which) {
    const std::vector<ui_yazilim::Rgba> texels = scene_image(which);
    GLuint name = 0;
    gl.gen_textures(1, &name);
    gl.bind_texture(GL_TEXTURE_2D, name);
    gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.pixel_store(GL_UNPACK_ALIGNMENT, 1);
    gl.tex_image(GL_TEXTURE_2D, 0, GL_RGBA, scene_image_width, scene_image_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
}

std::vector<unsigned char> read_top_down(const Gl& gl, int width, int height) {
    const auto row = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> bottom_up(row * static_cast<std::size_t>(height));
    gl.pixel_store(GL_PACK_ALIGNMENT, 1);
    gl.read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<unsigned char> top_down(bottom_up.size());
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        std::memcpy(top_down.data() + y * row, bottom_up.data() + (static_cast<std::size_t>(height) - 1 - y) * row,
                    row);
    return top_down;
}

SDL_Window* hidden_gl_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    return SDL_CreateWindow("ui_yazilim_gl_reference", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void clear_and_draw(const Gl& gl, ImDrawData& data, int width, int height) {
    gl.viewport(0, 0, width, height);
    gl.clear_colour(scene_background.r / 255.0F, scene_background.g / 255.0F, scene_background.b / 255.0F, 1.0F);
    gl.clear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    gl.finish();
}

void print_times(const Gl& gl, ImDrawData& data, int width, int height, int repeats) {
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        clear_and_draw(gl, data, width, height);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.4f\n", took.count());
    }
}

int paint(const Gl& gl, ComparisonScene scene, float pixels_per_point, int width, int height, const char* out_path,
          int repeats) {
    if (!offscreen_target(gl, width, height)) return 2;
    ImGui::CreateContext();
    if (!load_scene_font() || !ImGui_ImplOpenGL3_Init("#version 330")) return 2;
    ImGui_ImplOpenGL3_NewFrame();  // builds the font texture
    const std::array<ImTextureID, 2> images{upload_image(gl, 0), upload_image(gl, 1)};
    ImDrawData& data = const_cast<ImDrawData&>(render_scene(scene, pixels_per_point, width, height, images));
    clear_and_draw(gl, data, width, height);
    const std::vector<unsigned char> pixels = read_top_down(gl, width, height);
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    print_times(gl, data, width, height, repeats);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    return out ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    ComparisonScene scene{};
    if ((argc != 6 && argc != 7) || !scene_from_name(argv[1], scene)) return 2;
    SDL_Window* window = hidden_gl_window();
    if (window == nullptr) return 2;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return 2;
    const Gl gl;
    const auto* renderer = reinterpret_cast<const char*>(gl.get_string(GL_RENDERER));
    if (renderer == nullptr || std::strstr(renderer, "llvmpipe") == nullptr) {
        std::fprintf(stderr, "not llvmpipe: %s\n", renderer == nullptr ? "(none)" : renderer);
        return 3;
    }
    const int repeats = argc == 7 ? std::stoi(argv[6]) : 0;
    const int status = paint(gl, scene, std::stof(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), argv[5], repeats);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
