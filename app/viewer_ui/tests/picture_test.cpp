// The picture step: the newest decoded picture into the window's texture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/viewer_ui/state.hpp"
#include "app/viewer_ui/window.hpp"
#include "qel-cizici/arayuz/textures.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer_ui {
namespace {

TEST(PictureStep, EachNewPictureIsWrittenIntoTheTexelsThePainterLastCopied) {
    auto [commands, receiver] = rt::mpsc::unbounded<viewer::ViewerCommand>();
    ViewerUi ui = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    ui.session.commands = std::move(commands);
    ui.session.shared = std::make_shared<viewer::ViewerShared>();
    qel_cizici::TextureRegistry textures;
    std::uint64_t seq = 0;
    const auto publish = [&](std::uint32_t width, std::uint32_t height, std::uint8_t value) {
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, value);
        ui.session.shared->publish(rgba, width, height, ++seq);
    };
    // The painter's part: it copies the delta, then hands the texels back.
    const auto paint = [&] {
        auto delta = textures.take_delta();
        EXPECT_EQ(delta.set.size(), 1U);
        auto change = delta.set.at(0).change;
        const auto* texels = delta.set.at(0).change.image.texels.data();
        textures.recycle(std::move(delta));
        return std::pair{std::move(change), texels};
    };

    publish(4, 2, 7);
    ASSERT_TRUE(refresh_picture(ui, textures));
    const auto [first, first_texels] = paint();
    EXPECT_FALSE(first.position);
    EXPECT_FALSE(refresh_picture(ui, textures)) << "no new picture, no upload";

    publish(4, 2, 9);
    ASSERT_TRUE(refresh_picture(ui, textures));
    const auto [second, second_texels] = paint();
    EXPECT_EQ(second.position, (std::array<std::size_t, 2>{0, 0}));
    EXPECT_EQ(second_texels, first_texels);
    EXPECT_EQ(second.image.texels, std::vector<ui_yazilim::Rgba>(8, {9, 9, 9, 9}));

    // A new size replaces the whole image, still in the kept buffer's room.
    publish(2, 2, 3);
    ASSERT_TRUE(refresh_picture(ui, textures));
    const auto [third, third_texels] = paint();
    EXPECT_FALSE(third.position);
    EXPECT_EQ(third_texels, first_texels);
    EXPECT_EQ(third.image.width, 2U);
    EXPECT_EQ(third.image.texels, std::vector<ui_yazilim::Rgba>(4, {3, 3, 3, 3}));
}

}  // namespace
}  // namespace norvale::viewer_ui
