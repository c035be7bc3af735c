// A window's shapes drawn again as copies: a shape built from the same
// inputs as in an earlier frame is made of the same vertices and indices,
// and copying them costs far less than the toolkit's building them (its
// smoothing fringes, arcs and glyph lookups). The copies are exact: a
// shape's key holds every input of the function that builds it, the draw
// list's flags and clip rectangle, and the cache is emptied whenever the
// font atlas is built again or the toolkit's tessellation changes.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qel_cizici {
class UiContext;
}

namespace norvale::kit {

// How many vertices a window's cache keeps at most. When a new shape would
// pass it, the shapes that neither this pass nor the last drew are dropped
// first; a shape that still does not fit is drawn without being kept.
inline constexpr std::size_t shape_vertices_kept = std::size_t{1} << 16;

// Hashes a text given as a view or as a string alike, so a lookup makes no
// string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// One window's cache, found through its toolkit context (as a context
// hook, which also starts each pass); it lives no longer than the context.
class ShapeCache {
public:
    explicit ShapeCache(qel_cizici::UiContext& context);
    ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // The cache of the window whose frame is being built, or none.
    static ShapeCache* of_current_window();

    // Appends to `painter` exactly what `build(painter, inputs...)` would:
    // the shape kept from an earlier call with the same inputs, else built
    // and kept. `build` draws from its inputs alone: every input goes into
    // the key, a view's characters too, so a changed input draws a new shape.
    template <typename... Params>
    void draw(ImDrawList& painter, void (*build)(ImDrawList&, Params...), std::type_identity_t<Params>... inputs) {
        key_.clear();
        add_to_key(key_, build);
        (add_to_key(key_, inputs), ...);
        add_to_key(key_, painter.Flags);
        add_to_key(key_, painter._CmdHeader.ClipRect);
        if (replayed(painter)) return;
        std::string key = key_;  // a shape built of other cached shapes reuses `key_`
        const Mark mark = mark_of(painter);
        build(painter, inputs...);
        keep(painter, std::move(key), mark);
    }

    std::size_t vertices_kept() const { return vertices_kept_; }

private:
    struct Shape {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;  // counted from the shape's first vertex
        std::uint64_t pass = 0;          // the last that drew it
    };
    // Where a draw list stood before a shape was built.
    struct Mark {
        int vertices = 0;
        int indices = 0;
        int commands = 0;
        unsigned vertex_offset = 0;
        unsigned first_index = 0;
    };

    // An input as the bytes of its value; a text as its length and
    // characters.
    template <typename T>
        requires std::is_trivially_copyable_v<T>
    static void add_to_key(std::string& key, const T& input) {
        static_assert(!std::is_same_v<T, std::string_view> && !std::is_same_v<T, const char*>);
        key.append(reinterpret_cast<const char*>(&input), sizeof(T));
    }
    static void add_to_key(std::string& key, std::string_view text) {
        add_to_key(key, text.size());
        key.append(text);
    }

    static Mark mark_of(const ImDrawList& painter);
    // At each pass's start: empties the cache when what every shape is
    // built from (the font atlas, the tessellation) changed.
    void start_pass();
    bool replayed(ImDrawList& painter);
    void keep(const ImDrawList& painter, std::string key, const Mark& mark);
    void drop_unused();

    qel_cizici::UiContext& context_;
    std::unordered_map<std::string, Shape, TextHash, std::equal_to<>> shapes_;
    std::size_t vertices_kept_ = 0;
    std::string key_;
    std::string environment_;
    std::uint64_t pass_ = 0;
    ImGuiID hook_ = 0;
};

// What `build(painter, inputs...)` draws, through the current window's
// cache when it keeps one.
template <typename... Params>
void draw_cached(ImDrawList& painter, void (*build)(ImDrawList&, Params...), std::type_identity_t<Params>... inputs) {
    if (ShapeCache* cache = ShapeCache::of_current_window()) {
        cache->draw(painter, build, inputs...);
        return;
    }
    build(painter, inputs...);
}

}  // namespace norvale::kit
