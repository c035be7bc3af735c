// The developer options: the variables as read, the timed steps on an
// injected clock, and the screenshot's PNG read back by an independent
// decoder with its checksums recomputed by zlib.
#include "qel-cizici/gelistirici.hpp"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "qel-cizici/tests/log_lines.hpp"
#include "tests/support/golden.hpp"
#include "tests/support/temp_dir.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace qel_cizici {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 6> variables{"QEL_CIZICI_GORUNTU",      "QEL_CIZICI_GORUNTU_SN",
                                               "QEL_CIZICI_BOYUT",        "QEL_CIZICI_KAYDIR",
                                               "QEL_CIZICI_KAYDIR_KONUM", "QEL_CIZICI_DENEME_DUSME"};

std::optional<GelistiriciAyarlari> read_with(const std::map<std::string, std::string>& env, Clock::time_point now) {
    for (const char* name : variables) ::unsetenv(name);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    auto options = gelistirici_ayarlarini_oku(now);
    for (const char* name : variables) ::unsetenv(name);
    return options;
}

TEST(GelistiriciAyarlari, VariablesAsRead) {
    struct Case {
        std::map<std::string, std::string> env;
        bool present;
        std::optional<std::filesystem::path> shot = std::nullopt;
        float delay = varsayilan_goruntu_gecikmesi;
        std::optional<WindowSize> size = std::nullopt;
        KaydirmaKipi mode = KaydirmaKipi::yok;
        float lines = 0;
        Nokta at = {};
    };
    const auto shot = [](std::string delay) {
        return std::map<std::string, std::string>{{"QEL_CIZICI_GORUNTU", "/tmp/g.png"},
                                                  {"QEL_CIZICI_GORUNTU_SN", delay}};
    };
    for (const auto& c : {
             Case{{}, false},
             // The delay alone does nothing; an empty path is none.
             Case{{{"QEL_CIZICI_GORUNTU_SN", "1"}}, false},
             Case{{{"QEL_CIZICI_GORUNTU", ""}, {"QEL_CIZICI_GORUNTU_SN", "1"}}, false},
             Case{shot("1,5"), true, "/tmp/g.png", 1.5F},
             Case{shot("-2"), true, "/tmp/g.png", -2.0F},
             Case{shot("+1e1"), true, "/tmp/g.png", 10.0F},
             Case{shot(" 3"), true, "/tmp/g.png"},
             Case{shot("3s"), true, "/tmp/g.png"},
             Case{shot("1,5,0"), true, "/tmp/g.png"},
             Case{shot("+-3"), true, "/tmp/g.png"},
             Case{shot("\xff"), true, "/tmp/g.png"},
             Case{{{"QEL_CIZICI_GORUNTU", "/tmp/\xff.png"}}, false},
             Case{{{"QEL_CIZICI_BOYUT", "800x600"}}, true, std::nullopt, 2.5F, WindowSize{800, 600}},
             Case{{{"QEL_CIZICI_BOYUT", "800.5x-6e2"}}, true, std::nullopt, 2.5F, WindowSize{800.5F, -600}},
             Case{{{"QEL_CIZICI_BOYUT", "800X600"}}, false},
             Case{{{"QEL_CIZICI_BOYUT", "800x600x2"}}, false},
             Case{{{"QEL_CIZICI_BOYUT", "800x"}}, false},
             Case{{{"QEL_CIZICI_BOYUT", "800,5x600"}}, false},
             Case{
                 {{"QEL_CIZICI_KAYDIR", "-3"}}, true, std::nullopt, 2.5F, std::nullopt, KaydirmaKipi::ekran_ortasi, -3},
             Case{{{"QEL_CIZICI_KAYDIR", "2"}, {"QEL_CIZICI_KAYDIR_KONUM", "10.5,20"}},
                  true,
                  std::nullopt,
                  2.5F,
                  std::nullopt,
                  KaydirmaKipi::konumda,
                  2,
                  {10.5F, 20}},
             Case{{{"QEL_CIZICI_KAYDIR", "2"}, {"QEL_CIZICI_KAYDIR_KONUM", "10,20,30"}},
                  true,
                  std::nullopt,
                  2.5F,
                  std::nullopt,
                  KaydirmaKipi::ekran_ortasi,
                  2},
             Case{{{"QEL_CIZICI_KAYDIR", ""}, {"QEL_CIZICI_KAYDIR_KONUM", "1,2"}}, false},
             Case{{{"QEL_CIZICI_KAYDIR", "1,5"}}, false},
         }) {
        const auto now = Clock::now();
        const auto options = read_with(c.env, now);
        const std::string row = c.env.empty() ? "{}" : c.env.begin()->first + "=" + c.env.begin()->second;
        ASSERT_EQ(options.has_value(), c.present) << row;
        if (!options) continue;
        EXPECT_EQ(options->goruntu_yolu, c.shot) << row;
        EXPECT_EQ(options->goruntu_gecikmesi, c.delay) << row;
        EXPECT_EQ(options->boyut, c.size) << row;
        EXPECT_EQ(options->kaydirma_kipi, c.mode) << row;
        EXPECT_EQ(options->kaydirma_miktari, c.lines) << row;
        EXPECT_EQ(options->kaydirma_konumu, c.at) << row;
        EXPECT_EQ(options->baslangic, now) << row;
    }
}

TEST(GelistiriciAdimi, EachStepOnceWhenDue) {
    const auto start = Clock::now();
    auto options = read_with(
        {{"QEL_CIZICI_GORUNTU", "/tmp/g.png"}, {"QEL_CIZICI_GORUNTU_SN", "1"}, {"QEL_CIZICI_BOYUT", "640x480"}}, start);
    ASSERT_TRUE(options);
    // A clock that went backwards counts as no time passed.
    EXPECT_EQ(gelistirici_adimi(*options, start - 10s), GelistiriciAdimi{});
    EXPECT_EQ(gelistirici_adimi(*options, start + 499ms), GelistiriciAdimi{});
    EXPECT_EQ(gelistirici_adimi(*options, start + 500ms), (GelistiriciAdimi{WindowSize{640, 480}, std::nullopt}));
    EXPECT_EQ(gelistirici_adimi(*options, start + 999ms), GelistiriciAdimi{});
    EXPECT_EQ(gelistirici_adimi(*options, start + 1s), (GelistiriciAdimi{std::nullopt, "/tmp/g.png"}));
    EXPECT_EQ(gelistirici_adimi(*options, start + 60s), GelistiriciAdimi{});

    // A negative delay takes the screenshot in the first frame.
    auto early = read_with({{"QEL_CIZICI_GORUNTU", "/tmp/g.png"}, {"QEL_CIZICI_GORUNTU_SN", "-1"}}, start);
    ASSERT_TRUE(early);
    EXPECT_EQ(gelistirici_adimi(*early, start).goruntu, "/tmp/g.png");
}

TEST(KaydirmaOlayi, OnceAfterOneSecondAtTheCentreOrTheGivenPoint) {
    const auto start = Clock::now();
    const ui_yazilim::Rect screen{0, 0, 800, 600};
    auto centre = read_with({{"QEL_CIZICI_KAYDIR", "-2.5"}}, start);
    ASSERT_TRUE(centre);
    EXPECT_EQ(kaydirma_olayi(*centre, start + 999ms, screen), std::nullopt);
    EXPECT_EQ(kaydirma_olayi(*centre, start + 1s, screen), (Kaydirma{{400, 300}, -2.5F}));
    EXPECT_EQ(kaydirma_olayi(*centre, start + 2s, screen), std::nullopt);

    auto blind = read_with({{"QEL_CIZICI_KAYDIR", "1"}}, start);
    EXPECT_EQ(kaydirma_olayi(*blind, start + 1s, std::nullopt), (Kaydirma{{0, 0}, 1}));

    auto placed = read_with({{"QEL_CIZICI_KAYDIR", "3"}, {"QEL_CIZICI_KAYDIR_KONUM", "12,34"}}, start);
    EXPECT_EQ(kaydirma_olayi(*placed, start + 5s, screen), (Kaydirma{{12, 34}, 3}));

    // Options for a size only never scroll.
    auto sized = read_with({{"QEL_CIZICI_BOYUT", "1x1"}}, start);
    EXPECT_EQ(kaydirma_olayi(*sized, start + 5s, screen), std::nullopt);
}

// --- The PNG ------------------------------------------------------------------

struct Chunk {
    std::string type;
    std::string data;
};

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunks after the signature, each CRC checked against zlib's.
std::vector<Chunk> chunks(std::string_view png) {
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    std::vector<Chunk> out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        const std::string_view type_and_data = png.substr(at + 4, 4 + length);
        const auto crc =
            ::crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), static_cast<uInt>(type_and_data.size()));
        EXPECT_EQ(be32(png, at + 8 + length), crc) << type_and_data.substr(0, 4);
        out.push_back({std::string(type_and_data.substr(0, 4)), std::string(type_and_data.substr(4))});
        at += 12 + length;
    }
    return out;
}

// The stored blocks' bytes, with the block headers and Adler-32 checked.
std::string stored_data(std::string_view zlib) {
    EXPECT_EQ(zlib.substr(0, 2), "\x78\x01");
    std::string data;
    std::size_t at = 2;
    for (bool last = false; !last && at + 5 <= zlib.size();) {
        last = zlib[at] == 1;
        EXPECT_TRUE(zlib[at] == 0 || zlib[at] == 1);
        const auto len = static_cast<std::uint16_t>(static_cast<unsigned char>(zlib[at + 1]) |
                                                    static_cast<unsigned char>(zlib[at + 2]) << 8);
        const auto nlen = static_cast<std::uint16_t>(static_cast<unsigned char>(zlib[at + 3]) |
                                                     static_cast<unsigned char>(zlib[at + 4]) << 8);
        EXPECT_EQ(static_cast<std::uint16_t>(~len), nlen);
        EXPECT_TRUE(last || len == 65535);
        data += zlib.substr(at + 5, len);
        at += 5 + len;
    }
    EXPECT_EQ(at + 4, zlib.size());
    const auto adler = ::adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    EXPECT_EQ(be32(zlib, at), adler);
    return data;
}

ui_yazilim::Image image(std::size_t width, std::size_t height) {
    ui_yazilim::Image out{width, height, {}};
    for (std::size_t i = 0; i < width * height; ++i) {
        const auto a = static_cast<std::uint8_t>(i * 7);
        out.texels.push_back({static_cast<std::uint8_t>(i % (a + 1U)), static_cast<std::uint8_t>(a / 2), a, a});
    }
    return out;
}

TEST(EkranGoruntusu, DecodesToTheStraightAlphaPixels) {
    // 200 x 100 makes 80,100 bytes of rows: a full stored block and a last one.
    const auto premultiplied = image(200, 100);
    const std::string png = png_kodla(premultiplied);
    const auto parts = chunks(png);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].type, "IHDR");
    EXPECT_EQ(parts[0].data, std::string("\0\0\0\xc8\0\0\0\x64\x08\x06\0\0\0", 13));
    EXPECT_EQ(parts[1].type, "IDAT");
    EXPECT_EQ(stored_data(parts[1].data).size(), 100u * (1 + 200 * 4));
    EXPECT_EQ(parts[2].type, "IEND");
    EXPECT_TRUE(parts[2].data.empty());

    int w = 0;
    int h = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &w, &h,
                              &channels, 4),
        &stbi_image_free);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 100);
    EXPECT_EQ(channels, 4);
    const std::span pixels(decoded.get(), premultiplied.texels.size() * 4);
    for (std::size_t i = 0; i < premultiplied.texels.size(); ++i) {
        const auto p = premultiplied.texels[i];
        const auto straight = [a = p.a](unsigned c) {
            return a == 0 || a == 255 ? c : std::min(255U, (2 * c * 255 + a) / (2U * a));
        };
        ASSERT_EQ(pixels[i * 4], straight(p.r)) << i;
        ASSERT_EQ(pixels[i * 4 + 1], straight(p.g)) << i;
        ASSERT_EQ(pixels[i * 4 + 2], straight(p.b)) << i;
        ASSERT_EQ(pixels[i * 4 + 3], p.a) << i;
    }
}

// The window tests' reader takes the screenshot whole and refuses it when
// a chunk's CRC-32 or the stream's Adler-32 is wrong or the file is cut short.
TEST(EkranGoruntusu, TheWindowTestsReaderChecksEveryChecksum) {
    const std::string png = png_kodla(image(20, 10));
    const auto whole = norvale::testing::read_png(png);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->width, 20);
    EXPECT_EQ(whole->height, 10);
    EXPECT_EQ(whole->at(3, 2)[3], image(20, 10).texels[2 * 20 + 3].a);

    const std::size_t idat = png.find("IDAT");
    const std::size_t idat_length = be32(png, idat - 4);
    std::string wrong_crc = png;
    wrong_crc[8 + 8 + 2] ^= 1;  // a byte of IHDR's width
    std::string wrong_adler = png;
    wrong_adler[idat + 4 + idat_length - 1] ^= 1;
    const std::string_view fixed(wrong_adler.data() + idat, 4 + idat_length);
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(fixed.data()), static_cast<uInt>(fixed.size())));
    for (int i = 0; i < 4; ++i) wrong_adler[idat + 4 + idat_length + i] = static_cast<char>(crc >> (24 - 8 * i));
    for (const auto& [what, bytes] : {std::pair{"CRC", wrong_crc}, std::pair{"Adler", wrong_adler},
                                      std::pair{"cut", png.substr(0, png.size() - 6)}}) {
        EXPECT_FALSE(norvale::testing::read_png(bytes)) << what;
    }
}

TEST(EkranGoruntusu, UnpremultipliesRoundingAndKeepsTransparentColour) {
    const ui_yazilim::Image few{4, 1, {{100, 200, 7, 0}, {100, 50, 1, 200}, {200, 255, 0, 100}, {9, 8, 7, 255}}};
    const auto parts = chunks(png_kodla(few));
    ASSERT_EQ(parts.size(), 3u);
    // 100 * 255 / 200 = 127.5 rounds up; 200 * 255 / 100 is more than a byte.
    EXPECT_EQ(stored_data(parts[1].data), std::string("\0"
                                                      "\x64\xc8\x07\x00"
                                                      "\x80\x40\x01\xc8"
                                                      "\xff\xff\x00\x64"
                                                      "\x09\x08\x07\xff",
                                                      17));

    // No pixels: one empty last block.
    const auto empty = chunks(png_kodla({}));
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[1].data, std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
}

TEST(EkranGoruntusu, WrittenOrReportedInTheLog) {
    auto& lines = testing::log_lines();
    (void)lines.take();
    norvale::testing::TempDir dir("qel-goruntu");
    const auto path = dir.path() / "g.png";
    norvale::files::write_file_atomic(path, "eski ve uzun bir içerik").value();
    ekran_goruntusu_yaz(path, image(3, 2));
    EXPECT_EQ(norvale::files::read_file(path).value(), png_kodla(image(3, 2)));
    const std::string written = lines.take();
    EXPECT_NE(written.find("info qel_cizici::gelistirici: Ekran görüntüsü yazıldı: " + path.string() + " (3×2)"),
              std::string::npos)
        << written;

    ekran_goruntusu_yaz(dir.path() / "yok" / "g.png", image(1, 1));
    const std::string failed = lines.take();
    EXPECT_NE(failed.find("error qel_cizici::gelistirici: Ekran görüntüsü yazılamadı: No such file or directory"),
              std::string::npos)
        << failed;
}

TEST(DenemeDusmesi, FrameNumberAsRead) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> expected;
    };
    for (const auto& c : {
             Case{"5", 5u},
             Case{" \t+7\n", 7u},
             Case{"0", 0u},
             Case{"4294967295", 4294967295u},
             Case{"4294967296", std::nullopt},
             Case{"++1", std::nullopt},
             Case{"-1", std::nullopt},
             Case{"1 2", std::nullopt},
             Case{"", std::nullopt},
             Case{"0x10", std::nullopt},
         }) {
        EXPECT_EQ(deneme_dusme_karesini_coz(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace qel_cizici
