#include "tests/support/golden.hpp"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

// stb_image_write's own deflate makes files twice as large as zlib's.
unsigned char* zlib_compress(unsigned char* data, int length, int* out_length, int /*quality*/) {
    uLongf size = ::compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr || ::compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_length = static_cast<int>(size);
    return out;
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBIW_ZLIB_COMPRESS zlib_compress
#include <stb_image_write.h>

namespace norvale::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};
// The tEXt keyword of a golden's font record: one "<sha-256> <path>" line a font.
constexpr std::string_view fonts_keyword = "fonts";

struct Chunk {
    std::string_view type;
    std::string_view data;
};

std::uint32_t be32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char byte : bytes.substr(0, 4)) value = value << 8 | static_cast<std::uint8_t>(byte);
    return value;
}

std::string be32_bytes(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The chunks after the signature, each one's CRC-32 checked, up to IEND.
std::expected<std::vector<Chunk>, std::string> chunks_of(std::string_view png) {
    if (!png.starts_with(png_signature)) return std::unexpected("no PNG signature");
    std::vector<Chunk> chunks;
    for (std::size_t at = png_signature.size(); at < png.size();) {
        if (png.size() - at < 12) return std::unexpected(fmt::format("a chunk cut short at byte {}", at));
        const std::uint32_t length = be32(png.substr(at));
        if (png.size() - at - 12 < length) return std::unexpected(fmt::format("a chunk cut short at byte {}", at));
        const std::string_view type_and_data = png.substr(at + 4, 4 + length);
        if (be32(png.substr(at + 8 + length)) != crc_of(type_and_data)) {
            return std::unexpected(fmt::format("chunk {} at byte {}: wrong CRC-32", type_and_data.substr(0, 4), at));
        }
        chunks.push_back({type_and_data.substr(0, 4), type_and_data.substr(4)});
        at += 12 + length;
        if (chunks.back().type == "IEND") return chunks;
    }
    return std::unexpected("no IEND chunk");
}

// The IDAT stream inflated whole; zlib refuses a wrong Adler-32 at its end.
std::expected<void, std::string> inflate_checked(const std::string& zlib_stream) {
    z_stream stream{};
    if (::inflateInit(&stream) != Z_OK) return std::unexpected("inflateInit failed");
    std::vector<Bytef> out(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib_stream.data()));
    stream.avail_in = static_cast<uInt>(zlib_stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = ::inflate(&stream, Z_NO_FLUSH);
    }
    const std::string message = stream.msg != nullptr ? stream.msg : "";
    ::inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::unexpected(fmt::format("IDAT's zlib stream: {} ({})", message, status));
    return {};
}

std::string idat_stream(const std::vector<Chunk>& chunks) {
    std::string stream;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT") stream += chunk.data;
    }
    return stream;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "<sha-256> <path>" lines of `fonts`, a missing file hashed as empty.
std::string font_record(std::span<const fs::path> fonts) {
    std::string record;
    for (const fs::path& font : fonts) {
        const std::string bytes = read_bytes(font);
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
        sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
        record += fmt::format("{} {}\n", hex.data(), font.string());
    }
    return record;
}

std::string recorded_fonts(std::string_view golden_png) {
    const auto chunks = chunks_of(golden_png);
    if (!chunks) return {};
    for (const Chunk& chunk : *chunks) {
        if (chunk.type == "tEXt" && chunk.data.starts_with(std::string(fonts_keyword) + '\0')) {
            return std::string(chunk.data.substr(fonts_keyword.size() + 1));
        }
    }
    return {};
}

// `image` compressed, with the font record right after IHDR.
std::string golden_png(const RgbaImage& image, const std::string& fonts) {
    int length = 0;
    const std::unique_ptr<unsigned char, decltype(&std::free)> encoded(
        stbi_write_png_to_mem(image.rgba.data(), image.width * 4, image.width, image.height, 4, &length), &std::free);
    const std::string png(reinterpret_cast<const char*>(encoded.get()), static_cast<std::size_t>(length));
    const std::string text = "tEXt" + std::string(fonts_keyword) + '\0' + fonts;
    const std::string chunk = be32_bytes(static_cast<std::uint32_t>(text.size() - 4)) + text + be32_bytes(crc_of(text));
    constexpr std::size_t after_ihdr = 8 + 12 + 13;
    return png.substr(0, after_ihdr) + chunk + png.substr(after_ihdr);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string describe(const ImageDifference& difference, const GoldenTolerance& tolerance) {
    return fmt::format(
        "{:.3f} % of pixels within {}/255 (at least {:.1f} % wanted), the largest difference {}/255 "
        "(at most {} allowed)",
        difference.share_within * 100, tolerance.channel, tolerance.share_within * 100, difference.largest,
        tolerance.largest);
}

GoldenCheck compare(const RgbaImage& shot, const RgbaImage& golden, const fs::path& path,
                    const GoldenTolerance& tolerance) {
    const std::string name = path.filename().string();
    if (shot.width != golden.width || shot.height != golden.height) {
        return {GoldenCheck::Kind::differs, fmt::format("{}: the shot is {}x{}, the golden {}x{}", name, shot.width,
                                                        shot.height, golden.width, golden.height)};
    }
    const ImageDifference difference = image_difference(shot, golden, tolerance.channel);
    const std::string text = fmt::format("{}: {}", name, describe(difference, tolerance));
    if (difference.share_within >= tolerance.share_within && difference.largest <= tolerance.largest) {
        return {GoldenCheck::Kind::matches, text};
    }
    const fs::path actual = fs::current_path() / (name + ".actual.png");
    write_bytes(actual, golden_png(shot, {}));
    return {GoldenCheck::Kind::differs, fmt::format("{}; the shot is in {}", text, actual.string())};
}

}  // namespace

std::expected<RgbaImage, std::string> read_png(std::string_view png) {
    const auto chunks = chunks_of(png);
    if (!chunks) return std::unexpected(chunks.error());
    if (auto inflated = inflate_checked(idat_stream(*chunks)); !inflated) return std::unexpected(inflated.error());
    RgbaImage image;
    int channels = 0;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &image.width,
                              &image.height, &channels, 4),
        &stbi_image_free);
    if (!pixels) return std::unexpected(fmt::format("stb_image: {}", stbi_failure_reason()));
    image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(image.width) * image.height * 4);
    return image;
}

std::expected<RgbaImage, std::string> read_png_file(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::unexpected(fmt::format("{}: no such file", path.string()));
    return read_png(read_bytes(path));
}

ImageDifference image_difference(const RgbaImage& a, const RgbaImage& b, int channel) {
    ImageDifference difference;
    std::size_t within = 0;
    const std::size_t pixels = a.rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        int largest = 0;
        for (std::size_t c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]));
        if (largest <= channel) ++within;
        difference.largest = std::max(difference.largest, largest);
    }
    difference.share_within = pixels == 0 ? 1 : static_cast<double>(within) / static_cast<double>(pixels);
    return difference;
}

GoldenCheck check_golden(const RgbaImage& shot, const fs::path& golden, std::span<const fs::path> fonts,
                         GoldenTolerance tolerance) {
    const std::string fonts_now = font_record(fonts);
    if (const char* update = std::getenv("NORVALE_UPDATE_GOLDENS");
        update != nullptr && std::string_view(update) == "1") {
        write_bytes(golden, golden_png(shot, fonts_now));
        return {GoldenCheck::Kind::written, fmt::format("{} written", golden.string())};
    }
    const std::string bytes = read_bytes(golden);
    const auto image = read_png(bytes);
    if (!image) return {GoldenCheck::Kind::differs, fmt::format("{}: {}", golden.string(), image.error())};
    if (recorded_fonts(bytes) != fonts_now) {
        return {GoldenCheck::Kind::other_fonts,
                fmt::format("{} was drawn with other fonts than this machine's:\n{}this machine has:\n{}",
                            golden.filename().string(), recorded_fonts(bytes), fonts_now)};
    }
    return compare(shot, *image, golden, tolerance);
}

void expect_golden(const RgbaImage& shot, const std::filesystem::path& golden,
                   std::span<const std::filesystem::path> fonts, GoldenTolerance tolerance) {
    const GoldenCheck check = check_golden(shot, golden, fonts, tolerance);
    if (check.kind == GoldenCheck::Kind::other_fonts) GTEST_SKIP() << check.text;
    EXPECT_NE(check.kind, GoldenCheck::Kind::differs) << check.text;
}

}  // namespace norvale::testing
