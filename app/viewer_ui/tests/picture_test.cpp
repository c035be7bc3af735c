// The picture step: the newest decoded picture into the window's texture;
// the picture's face: each pixel of the central area painted once.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/viewer_ui/panels.hpp"
#include "app/viewer_ui/state.hpp"
#include "app/viewer_ui/window.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/arayuz/textures.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer_ui {
namespace {

// The decoder's part of the hand-over: each picture is written into the
// buffer the slot handed back last, which nobody else may still read.
struct Decoder {
    viewer::ViewerShared& slot;
    viewer::Texels buffer;
    std::uint64_t seq = 0;

    // The storage the picture went out in.
    const ui_yazilim::Rgba* publish(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
        buffer.assign(std::size_t{width} * height, {value, value, value, 255});
        const ui_yazilim::Rgba* storage = buffer.data();
        slot.publish(buffer, width, height, ++seq);
        return storage;
    }
};

// The painter's part: what it finds in the frame's delta, copied before it
// hands the texels back to the registry.
struct Painted {
    ui_yazilim::ImageChange change;
    const ui_yazilim::Rgba* storage;
};
Painted paint(qel_cizici::TextureRegistry& textures) {
    auto delta = textures.take_delta();
    EXPECT_EQ(delta.set.size(), 1U);
    Painted painted{delta.set.at(0).change, delta.set.at(0).change.image.texels.data()};
    textures.recycle(std::move(delta));
    return painted;
}

TEST(PictureStep, TheDecodersBufferBecomesTheTextureAndComesBackOnlyOncePainted) {
    auto [commands, receiver] = rt::mpsc::unbounded<viewer::ViewerCommand>();
    ViewerUi ui = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    ui.session.commands = std::move(commands);
    ui.session.shared = std::make_shared<viewer::ViewerShared>();
    qel_cizici::TextureRegistry textures;
    Decoder decoder{*ui.session.shared, {}};

    const auto* first = decoder.publish(4, 2, 7);
    ASSERT_TRUE(refresh_picture(ui, textures));
    EXPECT_FALSE(refresh_picture(ui, textures)) << "no new picture, no upload";
    ui.frame_seq = 0;
    EXPECT_FALSE(refresh_picture(ui, textures)) << "a taken picture is not shown twice";
    // Two pictures come while the painter has yet to copy the first: the
    // decoder never gets its buffer back, and the newer one is shown next.
    const auto* second = decoder.publish(4, 2, 8);
    EXPECT_NE(decoder.buffer.data(), first);
    const auto* third = decoder.publish(4, 2, 9);
    EXPECT_NE(decoder.buffer.data(), first);
    EXPECT_EQ(decoder.buffer.data(), second);
    const auto painted_first = paint(textures);
    EXPECT_EQ(painted_first.storage, first) << "the painter reads the decoder's storage, not a copy";
    EXPECT_FALSE(painted_first.change.position);
    EXPECT_EQ(painted_first.change.image.texels, viewer::Texels(8, {7, 7, 7, 255}));

    ASSERT_TRUE(refresh_picture(ui, textures));
    const auto painted_third = paint(textures);
    EXPECT_EQ(painted_third.storage, third);
    EXPECT_EQ(painted_third.change.position, (std::array<std::size_t, 2>{0, 0}));
    EXPECT_EQ(painted_third.change.image.texels, viewer::Texels(8, {9, 9, 9, 255}));
    // The first buffer, painted, went back to the slot: the decoder's next.
    decoder.publish(4, 2, 10);
    EXPECT_EQ(decoder.buffer.data(), first);

    // A new size replaces the whole image.
    const auto* smaller = decoder.publish(2, 2, 3);
    ASSERT_TRUE(refresh_picture(ui, textures));
    const auto painted_smaller = paint(textures);
    EXPECT_EQ(painted_smaller.storage, smaller);
    EXPECT_FALSE(painted_smaller.change.position);
    EXPECT_EQ(painted_smaller.change.image.width, 2U);
    EXPECT_EQ(painted_smaller.change.image.texels, viewer::Texels(4, {3, 3, 3, 255}));
}

bool inside_triangle(const ui_yazilim::Vertex& a, const ui_yazilim::Vertex& b, const ui_yazilim::Vertex& c, float x,
                     float y) {
    const auto side = [&](const ui_yazilim::Vertex& from, const ui_yazilim::Vertex& to) {
        return ((to.x - from.x) * (y - from.y)) - ((to.y - from.y) * (x - from.x));
    };
    const float ab = side(a, b);
    const float bc = side(b, c);
    const float ca = side(c, a);
    return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

// How many triangles of `frame` cover the point, among those drawn with
// `texture` or, with `other`, among all the others.
int layers_at(const qel_cizici::UiFrame& frame, ui_yazilim::TextureId texture, bool other, float x, float y) {
    int layers = 0;
    for (const auto& primitive : frame.primitives) {
        const auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive);
        if (mesh == nullptr || (mesh->texture == texture) == other) continue;
        for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            layers += inside_triangle(mesh->vertices[mesh->indices[i]], mesh->vertices[mesh->indices[i + 1]],
                                      mesh->vertices[mesh->indices[i + 2]], x, y)
                          ? 1
                          : 0;
        }
    }
    return layers;
}

// A second layer under the picture costs the painter a pass over all its
// pixels: the picture lies over nothing, and the bars beside it, of the
// video's background, cover the rest of the area once.
TEST(PictureFace, PaintsEachPixelOfTheAreaOnce) {
    qel_cizici::UiContext context;
    kit::Ui kit{context, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
    auto [commands, receiver] = rt::mpsc::unbounded<viewer::ViewerCommand>();
    ViewerUi ui = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    ui.session.commands = std::move(commands);
    ui.session.shared = std::make_shared<viewer::ViewerShared>();
    ui.state = state::Connected{};
    ui.show_stats = false;  // a small box over the picture, on purpose
    viewer::Texels picture(std::size_t{1920} * 1080, {255, 255, 255, 255});
    ui.session.shared->publish(picture, 1920, 1080, 1);
    // Below a toolbar: bars above and below, then beside.
    for (const PictureRect area : {PictureRect{0, 40, 1280, 1000}, PictureRect{0, 40, 1280, 600}}) {
        const auto frame = context
                               .run_pass({ui_yazilim::Rect{0, 0, 1280, 1040}, {}}, 1,
                                         [&] {
                                             (void)refresh_picture(ui, context.textures());
                                             (void)viewer_central_area(kit, ui, area, {});
                                         })
                               .frame;
        ASSERT_TRUE(ui.video_texture && ui.picture_rect);
        const PictureRect& shown = *ui.picture_rect;
        for (float y = area.top + 0.5F; y < area.top + area.height; y += 7) {
            for (float x = area.left + 0.5F; x < area.left + area.width; x += 7) {
                const bool on_picture =
                    x > shown.left && x < shown.left + shown.width && y > shown.top && y < shown.top + shown.height;
                ASSERT_EQ(layers_at(frame, *ui.video_texture, false, x, y), on_picture ? 1 : 0) << x << ", " << y;
                ASSERT_EQ(layers_at(frame, *ui.video_texture, true, x, y), on_picture ? 0 : 1) << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace norvale::viewer_ui
