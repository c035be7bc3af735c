#include <string_view>

#include "app/brand/brand.hpp"

namespace norvale::brand {
namespace {

using namespace std::string_view_literals;
#include "varliklar.inc"

std::span<const std::uint8_t> bytes_of(std::string_view file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

}  // namespace

BrandAssets built_in_assets() {
    return BrandAssets{.document = BRAND_JSON, .logo = bytes_of(LOGO_PNG), .icon = bytes_of(ICON_PNG)};
}

}  // namespace norvale::brand
