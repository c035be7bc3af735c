// Picture decoding by content under the pixel budget, and the resampler's
// faithfulness: fixtures are made by independent encoders (stb_image_write,
// libwebp's) from one small known picture.
#include "app/resim/resim.hpp"

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace norvale::resim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// 5 × 3 pixels, every one different, with several levels of alpha.
Resim known_picture() {
    Resim p{.width = 5, .height = 3, .rgba = {}};
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto i = static_cast<std::uint8_t>(y * p.width + x);
            p.rgba.insert(p.rgba.end(),
                          {static_cast<std::uint8_t>(17 * i), static_cast<std::uint8_t>(255 - 9 * i),
                           static_cast<std::uint8_t>(40 + 3 * i), static_cast<std::uint8_t>(255 - 16 * i)});
        }
    }
    return p;
}

// One colour, opaque: what a lossy JPEG gives back nearly unchanged.
Resim flat_picture(std::uint32_t side) {
    Resim p{.width = side, .height = side, .rgba = {}};
    for (std::uint32_t i = 0; i < side * side; ++i) p.rgba.insert(p.rgba.end(), {200, 60, 90, 255});
    return p;
}

void append_to(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

Bytes encoded_png(const Resim& p) {
    Bytes out;
    stbi_write_png_to_func(append_to, &out, static_cast<int>(p.width), static_cast<int>(p.height), 4, p.rgba.data(),
                           static_cast<int>(p.width * 4));
    return out;
}
Bytes encoded_bmp(const Resim& p) {
    Bytes out;
    stbi_write_bmp_to_func(append_to, &out, static_cast<int>(p.width), static_cast<int>(p.height), 4, p.rgba.data());
    return out;
}
// 24 bits a pixel, so that each row of an odd width is padded to four bytes;
// the picture must be opaque.
Bytes encoded_bmp_without_alpha(const Resim& p) {
    Bytes rgb;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4)
        rgb.insert(rgb.end(), p.rgba.begin() + i, p.rgba.begin() + i + 3);
    Bytes out;
    stbi_write_bmp_to_func(append_to, &out, static_cast<int>(p.width), static_cast<int>(p.height), 3, rgb.data());
    return out;
}
Bytes encoded_jpeg(const Resim& p) {
    Bytes out;
    stbi_write_jpg_to_func(append_to, &out, static_cast<int>(p.width), static_cast<int>(p.height), 4, p.rgba.data(),
                           95);
    return out;
}
Bytes encoded_webp(const Resim& p) {
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(p.rgba.data(), static_cast<int>(p.width),
                                                    static_cast<int>(p.height), static_cast<int>(p.width * 4), &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

void put_be32(Bytes& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_le32(Bytes& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ResimDecode, EachFormatIsRecognisedFromItsContent) {
    struct Case {
        std::string_view format;
        Bytes file;
        Resim expected;
        int tolerance;  // per channel: the lossy format's
    };
    const Resim known = known_picture();
    Resim opaque = known;
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    const Resim flat = flat_picture(16);
    for (const Case& c : {Case{"PNG", encoded_png(known), known, 0}, Case{"BMP", encoded_bmp(known), known, 0},
                          Case{"BMP, 24 bits", encoded_bmp_without_alpha(opaque), opaque, 0},
                          Case{"WebP", encoded_webp(known), known, 0}, Case{"JPEG", encoded_jpeg(flat), flat, 3}}) {
        SCOPED_TRACE(std::string(c.format));
        ASSERT_FALSE(c.file.empty());
        const auto decoded = decode(c.file);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().full_text();
        EXPECT_EQ(decoded->width, c.expected.width);
        EXPECT_EQ(decoded->height, c.expected.height);
        ASSERT_EQ(decoded->rgba.size(), c.expected.rgba.size());
        for (std::size_t i = 0; i < c.expected.rgba.size(); ++i) {
            ASSERT_LE(std::abs(decoded->rgba[i] - c.expected.rgba[i]), c.tolerance) << "byte " << i;
        }
    }
}

TEST(ResimDecode, UnknownBrokenAndCutFilesAreRefused) {
    const Bytes png = encoded_png(known_picture());
    const Bytes webp = encoded_webp(known_picture());
    const Bytes bmp = encoded_bmp(known_picture());
    const Bytes jpeg = encoded_jpeg(flat_picture(16));
    Bytes bad_chunk = png;
    bad_chunk[12] = 'X';  // the header chunk's name: "IHDR" no more
    struct Case {
        std::string_view what;
        Bytes file;
        std::string_view error;
    };
    for (const Case& c : {
             Case{"empty", {}, "resim biçimi tanınmadı"},
             Case{"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "resim biçimi tanınmadı"},
             Case{"PNG signature alone", Bytes(png.begin(), png.begin() + 8), "PNG başlığı okunamadı"},
             Case{"PNG without its header chunk", bad_chunk, "PNG başlığı okunamadı"},
             Case{"PNG cut in its pixel data", Bytes(png.begin(), png.end() - 20), "PNG çözülemedi"},
             Case{"WebP cut in its pixel data", Bytes(webp.begin(), webp.end() - 8), "WebP çözülemedi"},
             Case{"BMP cut in its pixel data", Bytes(bmp.begin(), bmp.end() - 1), "BMP çözülemedi"},
             Case{"JPEG cut in its pixel data", Bytes(jpeg.begin(), jpeg.end() - 10), "JPEG çözülemedi"},
         }) {
        const auto decoded = decode(c.file);
        ASSERT_FALSE(decoded.has_value()) << c.what;
        EXPECT_THAT(decoded.error().full_text(), HasSubstr(c.error)) << c.what;
    }
}

// Each file's header is edited to announce a picture far over the budget; its
// pixel data stays a few bytes. Decoding it would need gigabytes: the refusal
// must come from the header, before any pixel buffer exists.
TEST(ResimDecode, AHeaderOverTheBudgetIsRefusedBeforeDecoding) {
    const Resim known = known_picture();
    const auto png_of = [&](std::uint32_t width, std::uint32_t height) {
        Bytes png = encoded_png(known);
        put_be32(png, 16, width);  // IHDR width, height
        put_be32(png, 20, height);
        return png;
    };
    Bytes bmp = encoded_bmp(known);
    put_le32(bmp, 18, 30000);  // BITMAPINFOHEADER width, height
    put_le32(bmp, 22, 30000);
    Bytes jpeg = encoded_jpeg(flat_picture(16));
    const std::array<std::uint8_t, 2> start_of_frame{0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), start_of_frame.begin(), start_of_frame.end());
    ASSERT_NE(sof, jpeg.end());
    const auto at = static_cast<std::size_t>(sof - jpeg.begin()) + 5;  // marker, length, precision
    jpeg[at] = 30000 >> 8;                                             // height, then width, big-endian
    jpeg[at + 1] = 30000 & 0xFF;
    jpeg[at + 2] = 30000 >> 8;
    jpeg[at + 3] = 30000 & 0xFF;
    // Lossless WebP holds 14 bits a side: 16384 × 16384 is its largest.
    Bytes webp = encoded_webp(known);
    ASSERT_EQ(webp[20], 0x2F);  // the lossless signature, then width - 1 and height - 1
    const std::uint32_t packed = 16383 | (16383U << 14) | (std::uint32_t{webp[24]} & 0xF0U) << 24;
    put_le32(webp, 21, packed);

    struct Case {
        std::string_view what;
        Bytes file;
        std::string_view error;
    };
    for (const Case& c : {
             // stb_image refuses a PNG over 1 GiB of pixels in its own header check.
             Case{"PNG 30000 × 30000", png_of(30000, 30000), "PNG başlığı okunamadı"},
             Case{"PNG 8193 × 8", png_of(8193, 8), "PNG resmi çok büyük: 8193×8 piksel"},
             Case{"BMP 30000 × 30000", bmp, "BMP resmi çok büyük: 30000×30000 piksel"},
             Case{"JPEG 30000 × 30000", jpeg, "JPEG resmi çok büyük: 30000×30000 piksel"},
             Case{"WebP 16384 × 16384", webp, "WebP resmi çok büyük: 16384×16384 piksel"},
         }) {
        const auto decoded = decode(c.file);
        ASSERT_FALSE(decoded.has_value()) << c.what;
        EXPECT_THAT(decoded.error().full_text(), HasSubstr(c.error)) << c.what;
    }
}

TEST(ResimDecode, TheBudgetBoundsEachSideAndTheArea) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool fits;
    };
    for (const Case& c :
         {Case{8192, 4096, true}, Case{4096, 8192, true}, Case{1, 8192, true}, Case{8193, 1, false},
          Case{1, 8193, false}, Case{8192, 4097, false}, Case{5792, 5792, true}, Case{5793, 5793, false}}) {
        EXPECT_EQ(within_pixel_budget(c.width, c.height), c.fits) << c.width << "×" << c.height;
    }
}

Resim picture_of(std::uint32_t width, std::uint32_t height,
                 const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel) {
    Resim p{.width = width, .height = height, .rgba = {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto v = pixel(x, y);
            p.rgba.insert(p.rgba.end(), v.begin(), v.end());
        }
    }
    return p;
}

struct Scaling {
    Filter filter;
    std::uint32_t width;
    std::uint32_t height;
};
constexpr Scaling scalings[] = {{Filter::lanczos3, 64, 64}, {Filter::lanczos3, 400, 300}, {Filter::lanczos3, 37, 500},
                                {Filter::triangle, 64, 64}, {Filter::triangle, 400, 300}, {Filter::triangle, 37, 500}};

TEST(ResimResize, AConstantPictureStaysConstant) {
    const Resim source = picture_of(256, 256, [](auto, auto) { return std::array<std::uint8_t, 4>{10, 200, 30, 128}; });
    for (const Scaling& s : scalings) {
        const Resim out = resize(source, s.width, s.height, s.filter);
        ASSERT_EQ(out.rgba.size(), std::size_t{s.width} * s.height * 4);
        for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
            ASSERT_EQ(std::vector<std::uint8_t>(out.rgba.begin() + i, out.rgba.begin() + i + 4),
                      (std::vector<std::uint8_t>{10, 200, 30, 128}))
                << s.width << "×" << s.height << " pixel " << i / 4;
        }
    }
}

// Red rises by one a column, green by one a row: resampled, each pixel must
// hold the ramp's value at its centre, within 1/255, away from the borders
// where the filter runs out of picture.
TEST(ResimResize, ALinearRampStaysLinear) {
    const Resim ramp = picture_of(256, 256, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77, 255};
    });
    for (const Scaling& s : scalings) {
        SCOPED_TRACE(std::to_string(s.width) + "×" + std::to_string(s.height));
        const Resim out = resize(ramp, s.width, s.height, s.filter);
        const double x_ratio = 256.0 / s.width;
        const double y_ratio = 256.0 / s.height;
        // The filter reaches 3 (or 1) source pixels, widened when shrinking.
        const double reach = (s.filter == Filter::lanczos3 ? 3.0 : 1.0) * std::max({x_ratio, y_ratio, 1.0}) + 1;
        for (std::uint32_t y = 0; y < s.height; ++y) {
            for (std::uint32_t x = 0; x < s.width; ++x) {
                const double cx = (x + 0.5) * x_ratio - 0.5;
                const double cy = (y + 0.5) * y_ratio - 0.5;
                if (cx < reach || cx > 255 - reach || cy < reach || cy > 255 - reach) continue;
                const std::uint8_t* p = &out.rgba[(std::size_t{y} * s.width + x) * 4];
                ASSERT_LE(std::abs(p[0] - cx), 1.0) << "red at " << x << "," << y;
                ASSERT_LE(std::abs(p[1] - cy), 1.0) << "green at " << x << "," << y;
                ASSERT_EQ(p[2], 77);
                ASSERT_EQ(p[3], 255);
            }
        }
    }
}

// Opaque white beside transparent pixels whose colour is black: the border
// pixels fade in alpha only. Averaging straight colour would grey them.
TEST(ResimResize, TransparentPixelsLendNoColour) {
    const Resim half = picture_of(64, 8, [](std::uint32_t x, std::uint32_t) {
        return x < 32 ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    for (const Filter filter : {Filter::triangle, Filter::lanczos3}) {
        const Resim out = resize(half, 16, 2, filter);
        bool partial = false;
        for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
            if (out.rgba[i + 3] == 0) continue;
            partial = partial || out.rgba[i + 3] < 255;
            EXPECT_EQ(out.rgba[i], 255) << "pixel " << i / 4;
        }
        EXPECT_TRUE(partial) << "the border is soft";
    }
}

TEST(ResimResize, AnEmptyPictureGivesTransparentBlack) {
    const Resim out = resize(Resim{}, 3, 2, Filter::lanczos3);
    EXPECT_EQ(out.rgba, Bytes(24, 0));
}

TEST(ResimPremultiply, ColourIsScaledByAlphaRounded) {
    Resim p{.width = 4, .height = 1, .rgba = {255, 128, 1, 255, 255, 128, 1, 128, 255, 128, 2, 0, 3, 200, 255, 1}};
    premultiply_alpha(p);
    EXPECT_EQ(p.rgba, (Bytes{255, 128, 1, 255, 128, 64, 1, 128, 0, 0, 0, 0, 0, 1, 1, 1}));
}

}  // namespace
}  // namespace norvale::resim
