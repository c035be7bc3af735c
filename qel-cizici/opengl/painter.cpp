#include "qel-cizici/opengl/painter.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "qel-cizici/opengl/program.hpp"

namespace qel_cizici {
namespace {

constexpr const char* vertex_shader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texture_position;
layout(location = 2) in vec4 color;
uniform vec2 screen_size;
out vec2 v_texture_position;
out vec4 v_color;
void main() {
    v_texture_position = texture_position;
    v_color = color;
    gl_Position = vec4(2.0 * position.x / screen_size.x - 1.0, 1.0 - 2.0 * position.y / screen_size.y, 0.0, 1.0);
}
)";

constexpr const char* fragment_shader = R"(#version 330 core
in vec2 v_texture_position;
in vec4 v_color;
uniform sampler2D texels;
out vec4 out_color;
void main() { out_color = v_color * texture(texels, v_texture_position); }
)";

GLint gl_filter(ui_yazilim::Filter filter) { return filter == ui_yazilim::Filter::nearest ? GL_NEAREST : GL_LINEAR; }

GLint gl_min_filter(const ui_yazilim::TextureOptions& options) {
    if (options.mipmap == 0) return gl_filter(options.minification);
    return options.minification == ui_yazilim::Filter::nearest ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
}

GLint gl_wrap(ui_yazilim::Wrap wrap) {
    switch (wrap) {
        case ui_yazilim::Wrap::repeat: return GL_REPEAT;
        case ui_yazilim::Wrap::mirrored_repeat: return GL_MIRRORED_REPEAT;
        case ui_yazilim::Wrap::clamp_to_edge: break;
    }
    return GL_CLAMP_TO_EDGE;
}

std::string reset_reason(GLenum status) {
    switch (status) {
        case GL_GUILTY_CONTEXT_RESET: return "OpenGL bağlamı sıfırlandı (bu bağlamın komutları yüzünden)";
        case GL_INNOCENT_CONTEXT_RESET: return "OpenGL bağlamı sıfırlandı (başka bir bağlam yüzünden)";
        default: return "OpenGL bağlamı sıfırlandı (nedeni bilinmiyor)";
    }
}

// The clip rectangle in whole pixels of the framebuffer, y from the bottom
// as OpenGL counts it; empty when nothing of it is on screen.
struct PixelRect {
    GLint x = 0;
    GLint y = 0;
    GLsizei width = 0;
    GLsizei height = 0;
};

PixelRect scissor_rect(const ui_yazilim::Rect& clip, float pixels_per_point, int width, int height) {
    const auto to_pixel = [&](float points, int limit) {
        return std::clamp(static_cast<int>(std::lround(points * pixels_per_point)), 0, limit);
    };
    const int min_x = to_pixel(clip.min_x, width);
    const int min_y = to_pixel(clip.min_y, height);
    const int max_x = std::max(to_pixel(clip.max_x, width), min_x);
    const int max_y = std::max(to_pixel(clip.max_y, height), min_y);
    return {min_x, height - max_y, max_x - min_x, max_y - min_y};
}

}  // namespace

struct GlPainter::Draw {
    PixelRect scissor;
    ui_yazilim::TextureId texture;
    GLsizei index_count = 0;
    std::size_t first_index = 0;
    GLint base_vertex = 0;
};

void set_gl_window_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    for (const auto size : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE}) SDL_GL_SetAttribute(size, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
}

norvale::Result<std::unique_ptr<GlPainter>> GlPainter::create(SDL_Window& window, ContextLostReport on_lost) {
    SDL_GLContext context = SDL_GL_CreateContext(&window);
    if (context == nullptr) {
        // Robust access is asked for, not required: a driver without it
        // still paints.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        context = SDL_GL_CreateContext(&window);
    }
    if (context == nullptr) return norvale::fail(std::string("OpenGL bağlamı oluşturulamadı: ") + SDL_GetError());
    auto gl = GlFunctions::load();
    if (!gl) {
        SDL_GL_DeleteContext(context);
        return std::unexpected(gl.error());
    }
    std::unique_ptr<GlPainter> painter(new GlPainter(window, context, *gl, std::move(on_lost)));
    if (auto made = painter->create_objects(); !made) return std::unexpected(made.error());
    return painter;
}

GlPainter::GlPainter(SDL_Window& window, void* context, GlFunctions gl, ContextLostReport on_lost)
    : window_(window), context_(context), gl_(gl), on_lost_(std::move(on_lost)) {}

GlPainter::~GlPainter() {
    SDL_GL_MakeCurrent(&window_, context_);
    for (const auto& [id, name] : textures_) gl_.delete_textures(1, &name);
    const GLuint buffers[] = {vertex_buffer_, index_buffer_};
    gl_.delete_buffers(2, buffers);
    gl_.delete_vertex_arrays(1, &vertex_array_);
    gl_.delete_program(program_);
    SDL_GL_DeleteContext(context_);
}

std::string GlPainter::description() const {
    const auto text = [&](GLenum name) {
        const auto* value = reinterpret_cast<const char*>(gl_.get_string(name));
        return std::string(value != nullptr ? value : "");
    };
    return text(GL_RENDERER) + " / " + text(GL_VENDOR) + " / OpenGL " + text(GL_VERSION);
}

norvale::Result<void> GlPainter::create_objects() {
    auto program = linked_program(gl_, vertex_shader, fragment_shader);
    if (!program) return std::unexpected(program.error());
    program_ = *program;
    screen_size_location_ = gl_.get_uniform_location(program_, "screen_size");
    gl_.use_program(program_);
    gl_.uniform1i(gl_.get_uniform_location(program_, "texels"), 0);
    gl_.gen_vertex_arrays(1, &vertex_array_);
    gl_.gen_buffers(1, &vertex_buffer_);
    gl_.gen_buffers(1, &index_buffer_);
    gl_.bind_vertex_array(vertex_array_);
    gl_.bind_buffer(GL_ARRAY_BUFFER, vertex_buffer_);
    gl_.bind_buffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    const auto stride = static_cast<GLsizei>(sizeof(ui_yazilim::Vertex));
    gl_.vertex_attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(ui_yazilim::Vertex, x)));
    gl_.vertex_attrib_pointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(ui_yazilim::Vertex, u)));
    gl_.vertex_attrib_pointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(ui_yazilim::Vertex, color)));
    for (GLuint attribute = 0; attribute < 3; ++attribute) gl_.enable_vertex_attrib_array(attribute);
    return {};
}

void GlPainter::apply_textures(const ui_yazilim::TexturesDelta& delta) {
    if (lost_) return;
    SDL_GL_MakeCurrent(&window_, context_);
    set_textures(delta.set);
    free_textures(delta.freed);
}

void GlPainter::set_textures(const std::vector<ui_yazilim::TextureChange>& changes) {
    gl_.active_texture(GL_TEXTURE0);
    gl_.pixel_storei(GL_UNPACK_ALIGNMENT, 1);
    for (const auto& change : changes) set_texture(change);
}

// A whole image (re)defines the texture, a patch writes into it; an image
// without texels removes the texture.
void GlPainter::set_texture(const ui_yazilim::TextureChange& change) {
    const auto& [image, options, position] = change.change;
    if (!position && image.texels.empty()) return free_textures({change.id});
    auto found = textures_.find(change.id);
    if (position && found == textures_.end()) return;
    if (found == textures_.end()) {
        GLuint name = 0;
        gl_.gen_textures(1, &name);
        found = textures_.emplace(change.id, name).first;
    }
    gl_.bind_texture(GL_TEXTURE_2D, found->second);
    set_sampling(options);
    const auto width = static_cast<GLsizei>(image.width);
    const auto height = static_cast<GLsizei>(image.height);
    if (position) {
        gl_.tex_sub_image_2d(GL_TEXTURE_2D, 0, static_cast<GLint>((*position)[0]), static_cast<GLint>((*position)[1]),
                             width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    } else {
        gl_.tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    }
    if (options.mipmap != 0) gl_.generate_mipmap(GL_TEXTURE_2D);
}

// Set before the image arrives, since a driver sizes the texture's storage
// by the filter it has then (the default one wants every mipmap level); a
// texture without mipmaps has its one level.
void GlPainter::set_sampling(const ui_yazilim::TextureOptions& options) {
    gl_.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, options.mipmap != 0 ? 1000 : 0);
    gl_.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(options.magnification));
    gl_.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_min_filter(options));
    gl_.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(options.wrap));
    gl_.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(options.wrap));
}

void GlPainter::free_textures(const std::vector<ui_yazilim::TextureId>& ids) {
    for (const auto& id : ids) {
        const auto found = textures_.find(id);
        if (found == textures_.end()) continue;
        gl_.delete_textures(1, &found->second);
        textures_.erase(found);
    }
}

void GlPainter::paint(const UiFrame& frame) {
    if (lost_) return;
    SDL_GL_MakeCurrent(&window_, context_);
    set_textures(frame.textures_delta.set);
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(&window_, &width, &height);
    gl_.viewport(0, 0, width, height);
    gl_.disable(GL_SCISSOR_TEST);
    const auto& [red, green, blue, alpha] = frame.clear_color;
    gl_.clear_color(red, green, blue, alpha);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    draw_primitives(frame, width, height);
    free_textures(frame.textures_delta.freed);
    check_reset();
}

void GlPainter::draw_primitives(const UiFrame& frame, int width, int height) {
    gl_.bind_vertex_array(vertex_array_);
    const auto draws = upload_meshes(frame, width, height);
    gl_.enable(GL_BLEND);
    gl_.blend_equation(GL_FUNC_ADD);
    gl_.blend_func(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_.disable(GL_CULL_FACE);
    gl_.disable(GL_DEPTH_TEST);
    gl_.enable(GL_SCISSOR_TEST);
    gl_.use_program(program_);
    gl_.uniform2f(screen_size_location_, static_cast<float>(width) / frame.pixels_per_point,
                  static_cast<float>(height) / frame.pixels_per_point);
    gl_.active_texture(GL_TEXTURE0);
    for (const auto& draw : draws) {
        const auto texture = textures_.find(draw.texture);
        if (texture == textures_.end()) continue;
        gl_.bind_texture(GL_TEXTURE_2D, texture->second);
        gl_.scissor(draw.scissor.x, draw.scissor.y, draw.scissor.width, draw.scissor.height);
        gl_.draw_elements_base_vertex(GL_TRIANGLES, draw.index_count, GL_UNSIGNED_INT,
                                      reinterpret_cast<void*>(draw.first_index * sizeof(std::uint32_t)),
                                      draw.base_vertex);
    }
}

namespace {

// Fills `target`'s buffer with `size` new bytes that `write` puts straight
// into the driver's memory: the old contents are orphaned, so a frame the
// driver still draws from keeps them. False when the driver lost the
// written bytes (its mapping failed or was corrupted).
template <class Write>
bool fill_buffer(const GlFunctions& gl, GLenum target, std::size_t size, Write write) {
    gl.buffer_data(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
    if (size == 0) return true;
    void* mapped =
        gl.map_buffer_range(target, 0, static_cast<GLsizeiptr>(size), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) return false;
    write(static_cast<std::byte*>(mapped));
    return gl.unmap_buffer(target) == GL_TRUE;
}

// Each mesh's items one after the other from `out` on.
template <class Item>
void copy_meshes(std::span<const ui_yazilim::Mesh* const> meshes, std::vector<Item> ui_yazilim::Mesh::*items,
                 std::byte* out) {
    for (const auto* mesh : meshes) {
        const std::vector<Item>& from = mesh->*items;
        std::memcpy(out, from.data(), from.size() * sizeof(Item));
        out += from.size() * sizeof(Item);
    }
}

}  // namespace

// Every mesh of the frame goes into one vertex and one index buffer, copied
// once, into the driver's memory: a frame costs two uploads however many
// draws it has.
std::vector<GlPainter::Draw> GlPainter::upload_meshes(const UiFrame& frame, int width, int height) {
    std::vector<Draw> draws;
    std::vector<const ui_yazilim::Mesh*> meshes;
    std::size_t vertex_count = 0;
    std::size_t index_count = 0;
    for (const auto& primitive : frame.primitives) {
        const auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive);
        if (mesh == nullptr || mesh->indices.empty()) continue;
        const auto scissor = scissor_rect(primitive.clip, frame.pixels_per_point, width, height);
        if (scissor.width == 0 || scissor.height == 0) continue;
        draws.push_back({scissor, mesh->texture, static_cast<GLsizei>(mesh->indices.size()), index_count,
                         static_cast<GLint>(vertex_count)});
        meshes.push_back(mesh);
        vertex_count += mesh->vertices.size();
        index_count += mesh->indices.size();
    }
    gl_.bind_buffer(GL_ARRAY_BUFFER, vertex_buffer_);
    const bool written = fill_buffer(gl_, GL_ARRAY_BUFFER, vertex_count * sizeof(ui_yazilim::Vertex),
                                     [&](std::byte* out) { copy_meshes(meshes, &ui_yazilim::Mesh::vertices, out); }) &&
                         fill_buffer(gl_, GL_ELEMENT_ARRAY_BUFFER, index_count * sizeof(std::uint32_t),
                                     [&](std::byte* out) { copy_meshes(meshes, &ui_yazilim::Mesh::indices, out); });
    if (!written) draws.clear();
    return draws;
}

ui_yazilim::Image GlPainter::read_pixels() {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(&window_, &width, &height);
    const auto row = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    ui_yazilim::Image image{row, rows, std::vector<ui_yazilim::Rgba>(row * rows)};
    if (lost_ || image.texels.empty()) return image;
    SDL_GL_MakeCurrent(&window_, context_);
    std::vector<ui_yazilim::Rgba> bottom_up(image.texels.size());
    gl_.pixel_storei(GL_PACK_ALIGNMENT, 1);
    gl_.read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    for (std::size_t y = 0; y < rows; ++y) {
        const auto source = bottom_up.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * row);
        std::copy_n(source, row, image.texels.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    return image;
}

void GlPainter::present() {
    if (lost_) return;
    SDL_GL_SwapWindow(&window_);
    check_reset();
}

void GlPainter::check_reset() {
    if (lost_ || gl_.get_graphics_reset_status == nullptr) return;
    const GLenum status = gl_.get_graphics_reset_status();
    if (status == GL_NO_ERROR) return;
    lost_ = true;
    if (on_lost_) on_lost_(reset_reason(status));
}

}  // namespace qel_cizici
