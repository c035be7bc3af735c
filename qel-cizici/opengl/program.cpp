#include "qel-cizici/opengl/program.hpp"

#include <string>

namespace qel_cizici {
namespace {


std::string info_log(const GlFunctions& gl, GLuint object, bool is_program) {
    std::string log(1024, '\0');
    GLsizei length = 0;
    if (is_program) {
        gl.get_program_info_log(object, static_cast<GLsizei>(log.size()), &length, log.data());
    } else {
        gl.get_shader_info_log(object, static_cast<GLsizei>(log.size()), &length, log.data());
    }
    log.resize(static_cast<std::size_t>(length));
    return log;
}

norvale::Result<GLuint> compiled_shader(const GlFunctions& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.create_shader(kind);
    gl.shader_source(shader, 1, &source, nullptr);
    gl.compile_shader(shader);
    GLint compiled = GL_FALSE;
    gl.get_shaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    const std::string log = info_log(gl, shader, false);
    gl.delete_shader(shader);
    return norvale::fail("OpenGL gölgelendiricisi derlenemedi: " + log);
}

}  // namespace

norvale::Result<GLuint> linked_program(const GlFunctions& gl, const char* vertex_source, const char* fragment_source) {
    auto vertex = compiled_shader(gl, GL_VERTEX_SHADER, vertex_source);
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = compiled_shader(gl, GL_FRAGMENT_SHADER, fragment_source);
    if (!fragment) {
        gl.delete_shader(*vertex);
        return std::unexpected(fragment.error());
    }
    const GLuint program = gl.create_program();
    gl.attach_shader(program, *vertex);
    gl.attach_shader(program, *fragment);
    gl.link_program(program);
    gl.delete_shader(*vertex);
    gl.delete_shader(*fragment);
    GLint linked = GL_FALSE;
    gl.get_programiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    const std::string log = info_log(gl, program, true);
    gl.delete_program(program);
    return norvale::fail("OpenGL gölgelendiricisi derlenemedi: " + log);
}


}  // namespace qel_cizici
