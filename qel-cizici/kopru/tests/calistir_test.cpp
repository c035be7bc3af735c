#include "qel-cizici/kopru/calistir.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using norvale::testing::run_program;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels{nullptr, stbi_image_free};
    std::array<int, 4> at(int x, int y) const {
        const stbi_uc* p = pixels.get() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

Decoded decode_png(const std::string& png) {
    Decoded image;
    int channels = 0;
    image.pixels.reset(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                             &image.width, &image.height, &channels, 4));
    return image;
}

// The OpenGL run opens the application's window, paints it and hands the
// painted pixels to the screenshot option, which ends the process with 0.
TEST(CiziciIleCalistir, OpenGlWindowPaintsTheApplicationIntoTheScreenshot) {
    norvale::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const norvale::testing::TempDir dir("kopru");
    const auto shot = dir.path() / "goruntu.png";
    const auto run = run_program(KOPRU_ORNEK, {dir.path().string()},
                                 {{"QEL_CIZICI", "opengl"},
                                  {"QEL_CIZICI_GORUNTU", shot.string()},
                                  {"QEL_CIZICI_GORUNTU_SN", "0,2"},
                                  {"APPDATA", dir.path().string()}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto log = read_file(dir.path() / "ornek.log");
    EXPECT_NE(log.find("Çizici deneniyor: OpenGL"), std::string::npos) << log;
    EXPECT_NE(log.find("Çizici başlatıldı: OpenGl"), std::string::npos) << log;
    const auto image = decode_png(read_file(shot));
    ASSERT_NE(image.pixels, nullptr);
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    EXPECT_EQ(image.at(30, 20), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(image.at(9, 9), image.at(150, 80));
    const auto clear = image.at(150, 80);
    EXPECT_LT(clear[0], 16);
    EXPECT_EQ(clear[0], clear[1]);
    EXPECT_EQ(clear[1], clear[2]);
}

}  // namespace
}  // namespace qel_cizici
