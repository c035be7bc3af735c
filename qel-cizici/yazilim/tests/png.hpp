// PNG files of the tests as pixels: the golden beside what a window wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace qel_cizici::deneme {

// The file's pixels as straight RGBA; none when it is no PNG.
std::optional<ui_yazilim::Image> png_oku(const std::filesystem::path& yol);
// Writes `goruntu` as a PNG, for a look at a failed comparison.
void png_yaz(const std::filesystem::path& yol, const ui_yazilim::Image& goruntu);

// The software window's golden of the test application.
std::filesystem::path ornek_altin_yolu();

}  // namespace qel_cizici::deneme
