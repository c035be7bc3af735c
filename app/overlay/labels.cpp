#include "app/overlay/labels.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dil/dil.hpp"

namespace norvale::overlay {
namespace {

std::string decimal_size(std::uint64_t bytes) {
    constexpr std::uint64_t gigabyte = 1'000'000'000;
    if (bytes < gigabyte) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / static_cast<double>(gigabyte));
}

}  // namespace

CopyLabels copy_item_labels(bool outgoing, std::string_view name, std::string_view current) {
    const std::string_view shown = current.empty() ? name : current;
    const auto slash = shown.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? shown : shown.substr(slash + 1);
    const std::string_view direction =
        outgoing ? dil::cevir("Bu bilgisayardan karşı tarafa") : dil::cevir("Karşı taraftan bu bilgisayara");
    if (file == name) return {std::string(file), std::string(direction)};
    return {std::string(file), fmt::format("{} · {}", direction, name)};
}

float copy_fraction(std::uint64_t done, std::uint64_t total) {
    return static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
}

std::string copy_progress_text(std::uint64_t done, std::uint64_t total) {
    return fmt::format("%{:.0f}  ·  {} / {}", copy_fraction(done, total) * 100.0F, decimal_size(done),
                       decimal_size(total));
}

}  // namespace norvale::overlay
