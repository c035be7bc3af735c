#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/resim/resim.hpp"

// stb_image is compiled here, with its functions private to this file and
// only the three formats we read: fewer decoders face untrusted bytes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include <stb_image.h>

namespace norvale::resim {
namespace {

enum class Format : std::uint8_t { png, jpeg, bmp, webp };

constexpr std::array<std::string_view, 4> format_names{"PNG", "JPEG", "BMP", "WebP"};

std::string_view name_of(Format format) { return format_names[static_cast<std::size_t>(format)]; }

bool starts_with(std::span<const std::uint8_t> file, std::size_t at, std::string_view bytes) {
    return file.size() >= at + bytes.size() && std::memcmp(file.data() + at, bytes.data(), bytes.size()) == 0;
}

std::optional<Format> recognise(std::span<const std::uint8_t> file) {
    if (starts_with(file, 0, "\x89PNG\r\n\x1a\n")) return Format::png;
    if (starts_with(file, 0, "\xff\xd8\xff")) return Format::jpeg;
    if (starts_with(file, 0, "BM")) return Format::bmp;
    if (starts_with(file, 0, "RIFF") && starts_with(file, 8, "WEBP")) return Format::webp;
    return std::nullopt;
}

Result<void> check_budget(Format format, std::uint32_t width, std::uint32_t height) {
    if (within_pixel_budget(width, height)) return {};
    return fail(fmt::format("{} resmi çok büyük: {}×{} piksel (en çok {} piksel bir kenarda, {} piksel toplamda)",
                            name_of(format), width, height, max_side, max_pixels));
}

std::uint32_t little_endian(std::span<const std::uint8_t> file, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{file[at + i]} << (8 * i);
    return value;
}

// stb_image reads a BMP cut short as if its missing rows were black, so the
// rows its header promises must be in the file. Rows are padded to four
// bytes; the header that stb knows in two sizes gives the bits per pixel.
bool bmp_holds_its_rows(std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height) {
    constexpr std::size_t core_header_size = 12;
    if (file.size() < 30) return false;
    const std::uint32_t pixels_at = little_endian(file, 10, 4);
    const std::uint32_t bits = little_endian(file, little_endian(file, 14, 4) == core_header_size ? 24 : 28, 2);
    const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 31) / 32 * 4;
    return file.size() >= pixels_at + row_bytes * height;
}

Result<Resim> decode_with_stb(Format format, std::span<const std::uint8_t> file) {
    // stb measures its input in int.
    if (file.size() > static_cast<std::size_t>(INT_MAX))
        return fail(fmt::format("{} dosyası çok büyük", name_of(format)));
    const int length = static_cast<int>(file.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(file.data(), length, &width, &height, &channels) == 0) {
        return fail(fmt::format("{} başlığı okunamadı: {}", name_of(format), stbi_failure_reason()));
    }
    if (auto fits = check_budget(format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        !fits) {
        return std::unexpected(std::move(fits.error()));
    }
    if (format == Format::bmp &&
        !bmp_holds_its_rows(file, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) {
        return fail("BMP çözülemedi: dosya satırlarının ortasında kesilmiş");
    }
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(file.data(), length, &width, &height, &channels, STBI_rgb_alpha), &stbi_image_free);
    if (!pixels) return fail(fmt::format("{} çözülemedi: {}", name_of(format), stbi_failure_reason()));
    Resim out{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height), .rgba = {}};
    out.rgba.assign(pixels.get(), pixels.get() + std::size_t{out.width} * out.height * 4);
    return out;
}

Result<Resim> decode_webp(std::span<const std::uint8_t> file) {
    int width = 0;
    int height = 0;
    if (WebPGetInfo(file.data(), file.size(), &width, &height) == 0) return fail("WebP başlığı okunamadı");
    if (auto fits = check_budget(Format::webp, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        !fits) {
        return std::unexpected(std::move(fits.error()));
    }
    Resim out{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height), .rgba = {}};
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    if (WebPDecodeRGBAInto(file.data(), file.size(), out.rgba.data(), out.rgba.size(),
                           static_cast<int>(out.width) * 4) == nullptr) {
        return fail("WebP çözülemedi");
    }
    return out;
}

}  // namespace

bool within_pixel_budget(std::uint32_t width, std::uint32_t height) {
    return width <= max_side && height <= max_side && std::uint64_t{width} * height <= max_pixels;
}

Result<Resim> decode(std::span<const std::uint8_t> file) {
    const auto format = recognise(file);
    if (!format) return fail("resim biçimi tanınmadı (PNG, JPEG, BMP ya da WebP değil)");
    if (*format == Format::webp) return decode_webp(file);
    return decode_with_stb(*format, file);
}

}  // namespace norvale::resim
