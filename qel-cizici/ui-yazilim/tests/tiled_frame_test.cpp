// The tiled parallel painter against itself without its cache, against the
// serial painter, and across instruction-set builds, over scripted frame
// sequences that exercise what the cache must notice.
#include <gtest/gtest.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::Canvas;
using testing::channel_difference;
using testing::clipped;
using testing::image_change;
using testing::rectangle;
using testing::runnable_levels;
using testing::vertex;
using testing::white_texture;

constexpr TextureId pattern_id{TextureId::Kind::user, 1};
constexpr std::uint32_t background = 0x00203040U;

std::vector<Rgba> pattern_texels(std::uint8_t seed, std::size_t count) {
    std::vector<Rgba> texels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint8_t>(i * 37 + seed);
        texels[i] = premultiplied({n, static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 3),
                                   static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 100 + n % 100)});
    }
    return texels;
}

TexturesDelta first_textures() {
    TexturesDelta delta = white_texture();
    delta.set.push_back(image_change(pattern_id, 16, 16, pattern_texels(0, 256), {Filter::linear, Filter::linear}));
    return delta;
}

Mesh gradient_triangle(float x, float y, float size) {
    return {{0, 1, 2},
            {vertex(x, y, {200, 0, 0, 200}), vertex(x + size, y + size * 0.3F, {0, 180, 0, 180}),
             vertex(x + size * 0.4F, y + size, {0, 0, 90, 90})},
            testing::white_id};
}

// A window as the toolkit draws one: a translucent background, a title
// bar, an image, a gradient shape, all clipped to the window.
std::vector<ClippedPrimitive> window(float x, float y, float w, float h, Rgba title) {
    const Rect clip{x, y, x + w, y + h};
    return {
        clipped(rectangle(x, y, x + w, y + h, {20, 24, 28, 235}), clip),
        clipped(rectangle(x, y, x + w, y + 14, title), clip),
        clipped(rectangle(x + 8.5F, y + 20, x + 48.5F, y + 52.25F, {255, 255, 255, 255}, pattern_id, 0, 0, 1, 1), clip),
        clipped(gradient_triangle(x + w - 50, y + 30, 45), clip)};
}

std::vector<ClippedPrimitive> joined(std::vector<ClippedPrimitive> a, const std::vector<ClippedPrimitive>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Frame {
    std::size_t width = 200;
    std::size_t height = 150;
    std::vector<ClippedPrimitive> primitives;
    TexturesDelta delta;
};

struct Sequence {
    std::string name;
    std::vector<Frame> frames;
};

std::vector<ClippedPrimitive> two_windows() {
    return joined(window(10, 10, 120, 90, {200, 60, 60, 255}), window(70, 50, 110, 85, {60, 60, 200, 255}));
}

Sequence scrolling() {
    Sequence s{"scrolling", {}};
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<ClippedPrimitive> list;
        for (int i = 0; i < 8; ++i) {
            const float y = 20.0F + 18.0F * static_cast<float>(i) - 5.0F * static_cast<float>(frame);
            list.push_back(clipped(rectangle(25, y, 170, y + 15, {40, 90, 140, 200}), {20, 20, 180, 120}));
            list.push_back(clipped(rectangle(30, y + 2, 42, y + 13, {255, 255, 255, 255}, pattern_id, 0, 0, 1, 1),
                                   {20, 20, 180, 120}));
        }
        s.frames.push_back({200, 150, list, {}});
    }
    return s;
}

Sequence large_layer_changing() {
    Sequence s{"a 300 × 300 layer changing every frame", {}};
    for (std::uint8_t frame = 0; frame < 5; ++frame) {
        Mesh m = rectangle(10, 10, 310, 310, {0, 0, 0, 0});
        for (std::size_t k = 0; k < 4; ++k)
            m.vertices[k].color = premultiplied({static_cast<std::uint8_t>(frame * 40 + k * 20), 90, 30, 200});
        s.frames.push_back({320, 320, {clipped(m)}, {}});
    }
    return s;
}

// The viewer's picture: a new opaque image every frame, drawn stretched,
// under a translucent bar.
Sequence picture_replaced() {
    Sequence s{"a picture replaced every frame", {}};
    constexpr TextureId picture{TextureId::Kind::user, 2};
    for (std::uint8_t frame = 0; frame < 3; ++frame) {
        std::vector<Rgba> texels = pattern_texels(frame, 8000);
        for (Rgba& t : texels) t.a = 255;
        const TexturesDelta delta{{image_change(picture, 100, 80, std::move(texels))}, {}};
        s.frames.push_back({200, 150,
                            joined(two_windows(), {clipped(rectangle(10.25F, 20.75F, 130.25F, 120.6F,
                                                                     {255, 255, 255, 255}, picture, 0, 0, 1, 1)),
                                                   clipped(rectangle(0, 100, 200, 110, {0, 0, 40, 100}))}),
                            delta});
    }
    return s;
}

// Frames of 200 × 150 pixels without texture changes of their own.
Sequence of_frames(std::string name, const std::vector<std::vector<ClippedPrimitive>>& frames) {
    Sequence s{std::move(name), {}};
    for (const auto& primitives : frames) s.frames.push_back({200, 150, primitives, {}});
    return s;
}

Sequence clip_moving() {
    Mesh shaded = rectangle(0, 0, 200, 150, {0, 0, 0, 0});
    shaded.vertices = {vertex(0, 0, {200, 0, 0, 255}), vertex(200, 0, {0, 200, 0, 255}),
                       vertex(200, 150, {0, 0, 200, 255}), vertex(0, 150, {100, 100, 100, 255})};
    return of_frames("clip moving over a still mesh", {{clipped(shaded, {10, 10, 70, 70})},
                                                       {clipped(shaded, {30, 10, 90, 70})},
                                                       {clipped(shaded, {130, 70, 190, 130})}});
}

std::vector<Sequence> sequences() {
    const auto windows = two_windows();
    const auto tip = clipped(rectangle(100, 30, 160, 48, {30, 30, 0, 180}));
    const auto front = joined(window(70, 50, 110, 85, {60, 60, 200, 255}), window(10, 10, 120, 90, {200, 60, 60, 255}));
    const auto translucent = clipped(rectangle(40, 40, 120, 100, {0, 60, 0, 90}));
    Sequence patched = of_frames("texture patch", {windows, windows, windows});
    patched.frames[1].delta.set.push_back(
        {pattern_id, {{6, 6, pattern_texels(99, 36)}, {}, std::array<std::size_t, 2>{4, 4}}});
    Sequence resized = of_frames("resize", {windows, windows, windows, windows});
    resized.frames[1].width = 170;
    resized.frames[2].height = 130;
    return {
        of_frames("unchanged", {windows, windows, windows}),
        of_frames("tooltip appearing and vanishing", {windows, joined(windows, {tip}), windows}),
        of_frames("window brought to the front", {windows, front, windows}),
        clip_moving(),
        scrolling(),
        patched,
        resized,
        large_layer_changing(),
        picture_replaced(),
        of_frames("mesh partly left of and above the frame",
                  {joined(window(-40, 20, 120, 80, {90, 200, 90, 255}), window(60, -30, 100, 80, {9, 9, 9, 255}))}),
        of_frames("two identical translucent primitives",
                  {{translucent, translucent}, {translucent, translucent}, {translucent}}),
    };
}

// The textures every sequence starts with, then the frame's own changes.
TexturesDelta delta_of(const Sequence& sequence, std::size_t i) {
    TexturesDelta delta = i == 0 ? first_textures() : TexturesDelta{};
    const TexturesDelta& own = sequence.frames[i].delta;
    delta.set.insert(delta.set.end(), own.set.begin(), own.set.end());
    return delta;
}

// Each frame onto a target filled with the background, as the window does.
std::vector<std::vector<std::uint32_t>> painted(const Sequence& sequence, RasterizerOptions options) {
    MeshRasterizer r(true, options);
    std::vector<std::vector<std::uint32_t>> frames;
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
        const Frame& f = sequence.frames[i];
        Canvas canvas(f.width, f.height, background);
        r.paint(canvas.view(), f.primitives, delta_of(sequence, i), 1);
        frames.push_back(std::move(canvas.pixels));
    }
    return frames;
}

RasterizerOptions tiled(std::optional<SimdLevel> level = std::nullopt, bool reuse_layers = true,
                        std::size_t pool_threshold = pool_pixels) {
    return {.parallel = true,
            .reuse_layers = reuse_layers,
            .draw = {},
            .simd_level = level,
            .pool_threshold = pool_threshold};
}

// These frames are small enough to be painted on the calling thread; with
// every step sent to the pool they must come out the same.
TEST(TiledFrame, CachedFramesAtEveryLevelMatchUncachedBytes) {
    for (const Sequence& sequence : sequences()) {
        const auto uncached = painted(sequence, tiled(SimdLevel::baseline, false));
        for (const SimdLevel level : runnable_levels())
            for (const std::size_t pool_threshold : {pool_pixels, std::size_t{0}}) {
                const auto cached = painted(sequence, tiled(level, true, pool_threshold));
                for (std::size_t f = 0; f < cached.size(); ++f)
                    ASSERT_EQ(cached[f], uncached[f]) << sequence.name << ", frame " << f << ", level " << int(level)
                                                      << ", pool from " << pool_threshold << " px";
            }
    }
}

// The pool's workers that join one arena.
class WorkersJoining final : public tbb::task_scheduler_observer {
public:
    explicit WorkersJoining(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~WorkersJoining() override { observe(false); }
    WorkersJoining(const WorkersJoining&) = delete;
    WorkersJoining& operator=(const WorkersJoining&) = delete;
    void on_scheduler_entry(bool is_worker) override {
        if (is_worker) ++joined;
    }
    std::atomic<int> joined{0};
};

// A small window repainting several times a second would otherwise keep
// every worker of the pool waking and spinning.
TEST(TiledFrame, SmallFramesNeverWakeThePool) {
    tbb::task_arena arena(4);
    WorkersJoining workers(arena);
    arena.execute([] {
        for (const Sequence& sequence : sequences()) {
            painted(sequence, tiled());
            MeshRasterizer r(true);
            for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
                const Frame& f = sequence.frames[i];
                Canvas kept(f.width, f.height);
                r.paint_changes(kept.view(), f.primitives, delta_of(sequence, i), 1, background);
            }
        }
    });
    EXPECT_EQ(workers.joined, 0);
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one processor: the pool has no workers to wake";
    // The count sees workers that do join.
    arena.execute(
        [] { tbb::parallel_for(0, 8, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }); });
    EXPECT_GT(workers.joined, 0);
}

// The tiled painter composites each layer over zero and then the frame
// over the target; rounding makes that differ slightly from drawing
// straight onto the target, never by more than 2.
TEST(TiledFrame, MatchesTheSerialPainterWithinTwo) {
    for (const Sequence& sequence : sequences()) {
        const auto ours = painted(sequence, tiled());
        const auto serial = painted(sequence, {.parallel = false, .draw = {}, .simd_level = std::nullopt});
        for (std::size_t f = 0; f < ours.size(); ++f) {
            int most = 0;
            std::size_t where = 0;
            for (std::size_t p = 0; p < ours[f].size(); ++p)
                if (const int d = channel_difference(ours[f][p], serial[f][p]); d > most) {
                    most = d;
                    where = p;
                }
            EXPECT_LE(most, 2) << sequence.name << ", frame " << f << ", pixel " << where % sequence.frames[f].width
                               << ", " << where / sequence.frames[f].width;
        }
    }
}

bool inside(const std::vector<LayerBox>& boxes, std::size_t x, std::size_t y) {
    return std::ranges::any_of(
        boxes, [&](const LayerBox& b) { return x >= b.x0 && x < b.x0 + b.width && y >= b.y0 && y < b.y0 + b.height; });
}

// The window's buffer kept between frames, only changed tiles rewritten:
// the same picture as a full paint, every changed pixel inside the boxes
// told to the presenter, and an unchanged frame writes nothing.
TEST(TiledFrame, ChangedTilesOntoAKeptTargetMatchAFullPaint) {
    for (const Sequence& sequence : sequences()) {
        const auto full = painted(sequence, tiled());
        MeshRasterizer r(true);
        std::optional<Canvas> kept;
        for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
            const Frame& f = sequence.frames[i];
            // A new buffer after a resize holds anything.
            if (!kept || kept->width != f.width || kept->height != f.height)
                kept.emplace(f.width, f.height, 0xDEADBEEFU);
            const std::vector<std::uint32_t> before = kept->pixels;
            const auto boxes = r.paint_changes(kept->view(), f.primitives, delta_of(sequence, i), 1, background);
            ASSERT_EQ(kept->pixels, full[i]) << sequence.name << ", frame " << i;
            for (std::size_t p = 0; p < before.size(); ++p) {
                if (before[p] == kept->pixels[p]) continue;
                ASSERT_TRUE(inside(boxes, p % f.width, p / f.width))
                    << sequence.name << ", frame " << i << ", pixel " << p % f.width << ", " << p / f.width;
            }
        }
    }
    MeshRasterizer r(true);
    Canvas kept(200, 150);
    r.paint_changes(kept.view(), two_windows(), first_textures(), 1, background);
    kept.pixels[0] = 0x12345678U;
    EXPECT_TRUE(r.paint_changes(kept.view(), two_windows(), {}, 1, background).empty());
    EXPECT_EQ(kept.pixels[0], 0x12345678U);
    const auto whole = r.paint_changes(kept.view(), two_windows(), {}, 1, background, true);
    EXPECT_NE(kept.pixels[0], 0x12345678U);
    ASSERT_EQ(whole.size(), 1U);
    EXPECT_EQ(whole[0].width * whole[0].height, kept.pixels.size());
}

TiledFrameReport report_after(MeshRasterizer& r, Canvas& canvas, const std::vector<ClippedPrimitive>& primitives,
                              const TexturesDelta& delta = {}) {
    r.paint(canvas.view(), primitives, delta, 1);
    return r.tiled_frame().last_report();
}

TEST(TiledFrame, RepaintsOnlyWhatChanged) {
    MeshRasterizer r(false);
    Canvas canvas(200, 150, background);
    const TiledFrameReport first = report_after(r, canvas, two_windows(), first_textures());
    EXPECT_EQ(first.drawn, 8U);
    const TiledFrameReport same = report_after(r, canvas, two_windows());
    EXPECT_EQ(same.drawn, 0U);
    EXPECT_EQ(same.reused, 8U);
    EXPECT_EQ(same.repainted_tiles, 0U);
    const TiledFrameReport tooltip =
        report_after(r, canvas, joined(two_windows(), {clipped(rectangle(1, 1, 9, 9, {9, 0, 0, 9}))}));
    EXPECT_EQ(tooltip.drawn, 1U);
    EXPECT_EQ(tooltip.repainted_tiles, 1U);
    const TiledFrameReport gone = report_after(r, canvas, two_windows());
    EXPECT_EQ(gone.removed, 1U);
    EXPECT_EQ(gone.repainted_tiles, 1U);
}

TEST(TiledFrame, TransparentMeshIsCachedButCoversNothing) {
    MeshRasterizer r(false);
    Canvas canvas(100, 100, background);
    const std::vector<ClippedPrimitive> invisible{clipped(rectangle(5, 5, 90, 90, {0, 0, 0, 0}))};
    EXPECT_EQ(report_after(r, canvas, invisible, white_texture()).drawn, 1U);
    const TiledFrameReport again = report_after(r, canvas, invisible);
    EXPECT_EQ(again.reused, 1U);
    EXPECT_EQ(again.repainted_tiles, 0U);
    EXPECT_EQ(canvas.changed(background), 0U);
}

TEST(TiledFrame, LargeLayerChangingEveryFrameReusesOnePoolBuffer) {
    MeshRasterizer r(false);
    for (const Frame& f : large_layer_changing().frames) {
        Canvas canvas(f.width, f.height);
        r.paint(canvas.view(), f.primitives, white_texture(), 1);
    }
    // The first two frames hold two layers at once; from then on each new
    // layer takes the buffer of the one removed a frame before.
    EXPECT_EQ(r.tiled_frame().layer_allocations(), 2U);
}

TEST(TiledFrame, FatalChecks) {
    MeshRasterizer r(false);
    Canvas canvas(70, 70);
    std::vector<std::uint32_t> other(69 * 70);
    const TargetView smaller = TargetView::of(other.data(), other.size(), 69, 70);
    // Nothing painted yet: nothing to present, whatever the size.
    r.present_tiles(smaller);
    const std::vector<ClippedPrimitive> one{clipped(rectangle(5, 5, 60, 60, {9, 9, 9, 255}))};
    for (const float scale : {0.0F, -1.0F, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_THROW(r.paint(canvas.view(), one, white_texture(), scale), qel_cizici::Panik) << scale;
    EXPECT_THROW(r.paint({canvas.pixels.data(), 0, 0, 0, 0, 0}, one, white_texture(), 1), qel_cizici::Panik);
    r.paint(canvas.view(), one, white_texture(), 1);
    EXPECT_THROW(r.present_tiles(smaller), qel_cizici::Panik);
    r.present_tiles(canvas.view());
}

}  // namespace
}  // namespace ui_yazilim
