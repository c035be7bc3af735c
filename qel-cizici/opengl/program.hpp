// A GLSL program built from its two shaders' sources, with the driver's log
// as the error when one does not compile or the program does not link.
#pragma once

#include "base/error.hpp"
#include "qel-cizici/opengl/functions.hpp"

namespace qel_cizici {

norvale::Result<GLuint> linked_program(const GlFunctions& gl, const char* vertex_source, const char* fragment_source);

}  // namespace qel_cizici
