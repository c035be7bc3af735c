// A window's shapes drawn again as copies: a shape built from the same
// inputs as in an earlier frame is made of the same vertices and indices,
// and copying them costs far less than the toolkit's building them (its
// smoothing fringes, arcs and glyph lookups). The copies are exact: a
// shape's key holds every input of the function that builds it, the draw
// list's flags, fringe scale, clip rectangle and texture, and the cache is emptied whenever the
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

// A value into a key as its bytes (the kit's inputs have no padding), a
// text as its length and characters.
template <typename T>
    requires std::is_trivially_copyable_v<T>
void add_to_key(std::string& key, const T& value) {
    static_assert(!std::is_same_v<T, std::string_view> && !std::is_same_v<T, const char*>);
    key.append(reinterpret_cast<const char*>(&value), sizeof(T));
}
inline void add_to_key(std::string& key, std::string_view text) {
    add_to_key(key, text.size());
    key.append(text);
}

// One window's cache, found through its toolkit context (as a context
// hook, which also starts each pass); it lives no longer than the context.
class ShapeCache {
public:
    // Where a draw list stood before a shape was built.
    struct Mark {
        int vertices = 0;
        int indices = 0;
        int commands = 0;
        unsigned vertex_offset = 0;
        unsigned first_index = 0;
    };

    explicit ShapeCache(qel_cizici::UiContext& context);
    ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // The cache of the window whose frame is being built, or none.
    static ShapeCache* of_current_window();

    // Appends the shape kept under `key` to `painter`; false when none is
    // kept, or when near the 16-bit index limit building it could start a
    // new command where one copy would not.
    bool copied(ImDrawList& painter, std::string_view key);
    static Mark mark_of(const ImDrawList& painter);
    // Keeps what `painter` got since `mark` under `key`, unless the toolkit
    // started a new command meanwhile or it does not fit.
    void keep(const ImDrawList& painter, std::string key, const Mark& mark);

    // The key being looked up, reused so that a lookup makes no string.
    std::string& scratch_key() { return scratch_key_; }
    std::size_t vertices_kept() const { return vertices_kept_; }

private:
    struct Shape {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;  // counted from the shape's first vertex
        std::uint64_t pass = 0;          // the last that drew it
    };

    // At each pass's start: empties the cache when what every shape is
    // built from (the font atlas, the tessellation) changed.
    void start_pass(const ImDrawListSharedData& shared);
    void drop_unused();

    qel_cizici::UiContext& context_;
    std::unordered_map<std::string, Shape, TextHash, std::equal_to<>> shapes_;
    std::size_t vertices_kept_ = 0;
    std::string scratch_key_;
    std::string environment_;
    std::uint64_t pass_ = 0;
    ImGuiID hook_ = 0;
};

// A shape drawn from the current window's cache, or built by the code after
// it and kept when that code is done:
//
//   void draw_thing(ImDrawList& painter, float x, Colour colour) {
//       const CachedShape cached(painter, draw_thing, x, colour);
//       if (cached.copied()) return;
//       ... build the shape from x and colour ...
//   }
//
// The inputs are the function's own parameters after the painter, in its
// order and types (the compiler checks both), and it draws from them alone.
class CachedShape {
public:
    template <typename... Params>
    CachedShape(ImDrawList& painter, void (*shape)(ImDrawList&, Params...), std::type_identity_t<Params>... inputs)
        : painter_(painter), cache_(ShapeCache::of_current_window()) {
        if (cache_ == nullptr) return;
        std::string& key = cache_->scratch_key();
        key.clear();
        add_to_key(key, shape);
        (add_to_key(key, inputs), ...);
        add_to_key(key, painter.Flags);
        add_to_key(key, painter._FringeScale);
        add_to_key(key, painter._CmdHeader.ClipRect);
        add_to_key(key, painter._CmdHeader.TextureId);
        copied_ = cache_->copied(painter, key);
        if (copied_) return;
        // A shape built of other cached shapes reuses the scratch key.
        key_ = key;
        mark_ = ShapeCache::mark_of(painter);
        building_ = true;
    }
    ~CachedShape() {
        if (building_) cache_->keep(painter_, std::move(key_), mark_);
    }
    CachedShape(const CachedShape&) = delete;
    CachedShape& operator=(const CachedShape&) = delete;

    bool copied() const { return copied_; }

private:
    ImDrawList& painter_;
    ShapeCache* cache_;
    std::string key_;
    ShapeCache::Mark mark_;
    bool copied_ = false;
    bool building_ = false;
};

}  // namespace norvale::kit
