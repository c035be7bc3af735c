// A frame of the GUI as the painters draw it: clipped triangle meshes and the
// texture changes that come with them. These are the toolkit's terms as plain
// records, with no toolkit type, so the software rasterizer, the OpenGL and
// Vulkan painters and the adapter that makes the frames meet on one
// vocabulary. Every colour here is premultiplied by its alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "qel-cizici/ui-yazilim/rgba.hpp"

namespace ui_yazilim {

// p / 255 rounded exactly, for 0 <= p <= 255 * 255 (255 is odd, so there
// are no ties).
constexpr std::uint32_t div255(std::uint32_t p) { return (p + 128 + ((p + 128) >> 8)) >> 8; }

// A straight-alpha colour with its colour bytes multiplied by its alpha.
constexpr Rgba premultiplied(Rgba straight) {
    const auto times_alpha = [a = straight.a](std::uint8_t c) { return static_cast<std::uint8_t>(div255(c * a)); };
    return {times_alpha(straight.r), times_alpha(straight.g), times_alpha(straight.b), straight.a};
}

// A rectangle in points: from (min_x, min_y) up to, not including, (max_x, max_y).
struct Rect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A texture: the toolkit's own (the font atlas is managed number 0) or one
// the application registered.
struct TextureId {
    enum class Kind : std::uint8_t { managed, user };
    Kind kind = Kind::managed;
    std::uint64_t number = 0;
    friend bool operator==(const TextureId&, const TextureId&) = default;
    friend auto operator<=>(const TextureId&, const TextureId&) = default;
};

struct TextureIdHash {
    std::size_t operator()(const TextureId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.number * 2 + static_cast<std::uint64_t>(id.kind));
    }
};

// 20 bytes, laid out as the toolkit's vertex so a frame's vertices copy as
// one block: position and texture coordinate in points, then the colour.
struct Vertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    Rgba color;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 20);

// A triangle list: three indices per triangle into `vertices`.
struct Mesh {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

// A draw callback of the toolkit's own, kept in its place in paint order;
// the painters draw nothing for it.
struct PaintCallback {
    friend bool operator==(const PaintCallback&, const PaintCallback&) = default;
};

struct ClippedPrimitive {
    Rect clip;
    std::variant<Mesh, PaintCallback> primitive;
    friend bool operator==(const ClippedPrimitive&, const ClippedPrimitive&) = default;
};

enum class Filter : std::uint8_t { nearest, linear };
enum class Wrap : std::uint8_t { clamp_to_edge, repeat, mirrored_repeat };

// How a texture is sampled, in the toolkit's byte order: the minification
// filter and the mipmap flag are carried as given.
struct TextureOptions {
    Filter magnification = Filter::linear;
    Filter minification = Filter::linear;
    Wrap wrap = Wrap::clamp_to_edge;
    std::uint8_t mipmap = 0;
    friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};
static_assert(sizeof(TextureOptions) == 4);

// Texels row by row; `texels.size()` is meant to be width × height.
struct Image {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<Rgba> texels;
    friend bool operator==(const Image&, const Image&) = default;
};

// A new whole image for a texture, or with `position` a patch of the
// texture's texels from that corner on.
struct ImageChange {
    Image image;
    TextureOptions options;
    std::optional<std::array<std::size_t, 2>> position;
    friend bool operator==(const ImageChange&, const ImageChange&) = default;
};

struct TextureChange {
    TextureId id;
    ImageChange change;
    friend bool operator==(const TextureChange&, const TextureChange&) = default;
};

// A frame's texture changes: `set` applied in order before the frame is
// painted, `freed` after it.
struct TexturesDelta {
    std::vector<TextureChange> set;
    std::vector<TextureId> freed;
    friend bool operator==(const TexturesDelta&, const TexturesDelta&) = default;
};

}  // namespace ui_yazilim
