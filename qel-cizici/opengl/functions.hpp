// The OpenGL 3.3 core functions the painter calls, looked up through SDL in
// the context that is current, so nothing links libGL itself.
#pragma once

#include <GL/glcorearb.h>

#include "base/error.hpp"

namespace qel_cizici {

// X(type, member, name): every function the painter needs.
#define QEL_GL_FUNCTIONS(X)                                                                      \
    X(PFNGLACTIVETEXTUREPROC, active_texture, "glActiveTexture")                                 \
    X(PFNGLATTACHSHADERPROC, attach_shader, "glAttachShader")                                    \
    X(PFNGLBINDBUFFERPROC, bind_buffer, "glBindBuffer")                                          \
    X(PFNGLBINDTEXTUREPROC, bind_texture, "glBindTexture")                                       \
    X(PFNGLBINDVERTEXARRAYPROC, bind_vertex_array, "glBindVertexArray")                          \
    X(PFNGLBLENDEQUATIONPROC, blend_equation, "glBlendEquation")                                 \
    X(PFNGLBLENDFUNCPROC, blend_func, "glBlendFunc")                                             \
    X(PFNGLBUFFERDATAPROC, buffer_data, "glBufferData")                                          \
    X(PFNGLCLEARPROC, clear, "glClear")                                                          \
    X(PFNGLCLEARCOLORPROC, clear_color, "glClearColor")                                          \
    X(PFNGLCOMPILESHADERPROC, compile_shader, "glCompileShader")                                 \
    X(PFNGLCREATEPROGRAMPROC, create_program, "glCreateProgram")                                 \
    X(PFNGLCREATESHADERPROC, create_shader, "glCreateShader")                                    \
    X(PFNGLDELETEBUFFERSPROC, delete_buffers, "glDeleteBuffers")                                 \
    X(PFNGLDELETEPROGRAMPROC, delete_program, "glDeleteProgram")                                 \
    X(PFNGLDELETESHADERPROC, delete_shader, "glDeleteShader")                                    \
    X(PFNGLDELETETEXTURESPROC, delete_textures, "glDeleteTextures")                              \
    X(PFNGLDELETEVERTEXARRAYSPROC, delete_vertex_arrays, "glDeleteVertexArrays")                 \
    X(PFNGLDISABLEPROC, disable, "glDisable")                                                    \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, draw_elements_base_vertex, "glDrawElementsBaseVertex")    \
    X(PFNGLENABLEPROC, enable, "glEnable")                                                       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, enable_vertex_attrib_array, "glEnableVertexAttribArray") \
    X(PFNGLGENBUFFERSPROC, gen_buffers, "glGenBuffers")                                          \
    X(PFNGLGENERATEMIPMAPPROC, generate_mipmap, "glGenerateMipmap")                              \
    X(PFNGLGENTEXTURESPROC, gen_textures, "glGenTextures")                                       \
    X(PFNGLGENVERTEXARRAYSPROC, gen_vertex_arrays, "glGenVertexArrays")                          \
    X(PFNGLGETPROGRAMINFOLOGPROC, get_program_info_log, "glGetProgramInfoLog")                   \
    X(PFNGLGETPROGRAMIVPROC, get_programiv, "glGetProgramiv")                                    \
    X(PFNGLGETSHADERINFOLOGPROC, get_shader_info_log, "glGetShaderInfoLog")                      \
    X(PFNGLGETSHADERIVPROC, get_shaderiv, "glGetShaderiv")                                       \
    X(PFNGLGETSTRINGPROC, get_string, "glGetString")                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, get_uniform_location, "glGetUniformLocation")                 \
    X(PFNGLLINKPROGRAMPROC, link_program, "glLinkProgram")                                       \
    X(PFNGLMAPBUFFERRANGEPROC, map_buffer_range, "glMapBufferRange")                             \
    X(PFNGLPIXELSTOREIPROC, pixel_storei, "glPixelStorei")                                       \
    X(PFNGLREADPIXELSPROC, read_pixels, "glReadPixels")                                          \
    X(PFNGLSCISSORPROC, scissor, "glScissor")                                                    \
    X(PFNGLSHADERSOURCEPROC, shader_source, "glShaderSource")                                    \
    X(PFNGLTEXIMAGE2DPROC, tex_image_2d, "glTexImage2D")                                         \
    X(PFNGLTEXPARAMETERIPROC, tex_parameteri, "glTexParameteri")                                 \
    X(PFNGLTEXSUBIMAGE2DPROC, tex_sub_image_2d, "glTexSubImage2D")                               \
    X(PFNGLUNIFORM1IPROC, uniform1i, "glUniform1i")                                              \
    X(PFNGLUNMAPBUFFERPROC, unmap_buffer, "glUnmapBuffer")                                       \
    X(PFNGLUNIFORM2FPROC, uniform2f, "glUniform2f")                                              \
    X(PFNGLUSEPROGRAMPROC, use_program, "glUseProgram")                                          \
    X(PFNGLVERTEXATTRIBPOINTERPROC, vertex_attrib_pointer, "glVertexAttribPointer")              \
    X(PFNGLVIEWPORTPROC, viewport, "glViewport")

struct GlFunctions {
#define QEL_GL_MEMBER(type, member, name) type member = nullptr;
    QEL_GL_FUNCTIONS(QEL_GL_MEMBER)
#undef QEL_GL_MEMBER
    // From OpenGL 4.5 or GL_ARB_robustness; absent where neither is offered.
    PFNGLGETGRAPHICSRESETSTATUSPROC get_graphics_reset_status = nullptr;

    // Fails with "OpenGL işlevi bulunamadı: {name}" for the first one missing.
    static norvale::Result<GlFunctions> load();
};

}  // namespace qel_cizici
