#include "qel-cizici/arayuz/recorder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace qel_cizici {
namespace {

using ui_yazilim::TextureId;

UiFrame sample_frame() {
    ui_yazilim::Mesh mesh{
        .indices = {0, 1, 2, 2, 1, 3},
        .vertices = {{1.5F, 2, 0, 0, {10, 20, 30, 40}},
                     {3, 2, 1, 0, {255, 255, 255, 255}},
                     {1.5F, 4, 0, 1, {}},
                     {3, 4, 1, 1, {1, 1, 1, 1}}},
        .texture = {TextureId::Kind::user, 1ULL << 40},
    };
    return UiFrame{
        .primitives = {{{0, 0, 10.25F, 20}, mesh}, {{1, 2, 3, 4}, ui_yazilim::PaintCallback{}}},
        .pixels_per_point = 1.5F,
        .textures_delta = {.set = {{{TextureId::Kind::managed, 0},
                                    {{2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
                                     {ui_yazilim::Filter::nearest, ui_yazilim::Filter::linear,
                                      ui_yazilim::Wrap::mirrored_repeat, 1},
                                     std::array<std::size_t, 2>{7, 9}}}},
                           .freed = {{TextureId::Kind::user, 3}}},
        .clear_color = {0.25F, 0.5F, 0.75F, 1},
    };
}

TEST(FrameRecorder, FramesComeBackAsTheyWereWritten) {
    norvale::testing::TempDir dir("kare-kaydi");
    const auto path = dir.path() / "kareler";
    const std::vector<UiFrame> frames = {sample_frame(), UiFrame{}, sample_frame()};
    {
        auto recorder = FrameRecorder::create(path);
        ASSERT_TRUE(recorder) << recorder.error().full_text();
        for (const auto& frame : frames) ASSERT_TRUE(recorder->write(frame));
    }
    const auto read = read_recording(path);
    ASSERT_TRUE(read) << read.error().full_text();
    EXPECT_EQ(*read, frames);
}

TEST(FrameRecorder, DamagedBytesAreRefused) {
    const std::string bytes = encode_frame(sample_frame());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(decode_frame(std::string_view(bytes).substr(0, size))) << size;
    }
    EXPECT_FALSE(decode_frame(bytes + '\0'));
    // A count far beyond the bytes there are: refused without allocating it.
    std::string huge_count = encode_frame(UiFrame{});
    huge_count.replace(20, 8, std::string(8, '\xff'));
    EXPECT_FALSE(decode_frame(huge_count));
    // A texture whose texels do not make up its width × height.
    UiFrame uneven = sample_frame();
    uneven.textures_delta.set[0].change.image.width = 3;
    EXPECT_FALSE(decode_frame(encode_frame(uneven)));

    norvale::testing::TempDir dir("kare-kaydi");
    const auto path = dir.path() / "kareler";
    std::ofstream(path, std::ios::binary) << "QELKARE1" << std::string(8, '\x40') << "kisa";
    const auto cut_short = read_recording(path);
    ASSERT_FALSE(cut_short);
    EXPECT_EQ(cut_short.error().text(), "kare kaydı bozuk");
}

}  // namespace
}  // namespace qel_cizici
