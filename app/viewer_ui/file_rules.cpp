#include "app/viewer_ui/file_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/files/records.hpp"
#include "core/gunluk/csv.hpp"

namespace norvale::viewer_ui {

namespace {

constexpr std::string_view no_value = "—";
constexpr std::string_view separator = "  \u00b7  ";

template <class Fields>
std::vector<std::size_t> sorted(std::vector<std::size_t> indices, SortOrder order, Fields fields) {
    std::ranges::stable_sort(indices,
                             [&](std::size_t a, std::size_t b) { return goes_before(fields(a), fields(b), order); });
    return indices;
}

bool matches(std::string_view folded, std::string_view folded_search) {
    return folded_search.empty() || folded.find(folded_search) != std::string_view::npos;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    constexpr std::array<std::string_view, 4> units{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string folded_name(std::string_view name) { return text::to_lower(name); }

std::vector<std::string> folded_names(const proto::host_msg::DirListing& listing) {
    std::vector<std::string> folded;
    folded.reserve(listing.entries.size());
    for (const auto& entry : listing.entries) folded.push_back(folded_name(text::decode_lossy(entry.name)));
    return folded;
}

bool is_partial_name(std::string_view name) { return name.ends_with(files::partial_suffix); }

SortOrder sort_order(const DosyalarUi& files) { return {files.sort_key, files.sort_descending}; }

bool goes_before(const SortFields& a, const SortFields& b, SortOrder order) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    // `string_view`'s comparison is bytewise, the shorter first on a prefix.
    const auto first_then_second = [&](const auto& x, const auto& y) { return order.descending ? y < x : x < y; };
    switch (order.key) {
        case 0: return first_then_second(a.folded, b.folded);
        case 1: return first_then_second(a.size, b.size);
        default: return first_then_second(a.modified, b.modified);
    }
}

std::vector<std::size_t> visible_local_indices(const DosyalarUi& files) {
    const std::string search = folded_name(files.local_search);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < files.local_entries.size(); ++i) {
        if (matches(files.local_entries[i].folded, search)) shown.push_back(i);
    }
    return sorted(std::move(shown), sort_order(files), [&](std::size_t i) {
        const LocalEntry& e = files.local_entries.at(i);
        return SortFields{e.folded, e.size, e.modified, e.is_dir};
    });
}

std::vector<std::size_t> visible_remote_indices(const DosyalarUi& files) {
    if (!files.remote_listing) return {};
    const auto& entries = files.remote_listing->entries;
    const std::string search = folded_name(files.remote_search);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < entries.size() && i < files.remote_folded.size(); ++i) {
        if (!is_partial_name(entries[i].name) && matches(files.remote_folded[i], search)) shown.push_back(i);
    }
    return sorted(std::move(shown), sort_order(files), [&](std::size_t i) {
        const proto::DirEntry& e = entries[i];
        return SortFields{files.remote_folded[i], e.size, e.modified, e.folder};
    });
}

std::optional<std::filesystem::path> local_parent(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    std::filesystem::path parent = normal.parent_path();
    if (parent.empty() || parent == normal) return std::nullopt;
    return parent;
}

kuyruk::komut::Listele request_listing(DosyalarUi& files, std::string path) {
    files.listing_pending = true;
    return {std::move(path)};
}

std::string remote_child(std::string_view folder, std::string_view name) { return fmt::format("{}/{}", folder, name); }

std::optional<kuyruk::komut::Indir> request_download(DosyalarUi& files) {
    if (!files.remote_listing) return std::nullopt;
    const auto& listing = *files.remote_listing;
    kuyruk::komut::Indir download{.ogeler = {}, .hedef = files.local_folder.string()};
    for (const auto& name : files.remote_selection) {
        const auto found = std::ranges::find(listing.entries, name, &proto::DirEntry::name);
        if (found != listing.entries.end()) {
            download.ogeler.push_back({remote_child(listing.path, name), found->folder, name});
        }
    }
    if (download.ogeler.empty()) return std::nullopt;
    files.remote_selection.clear();
    return download;
}

std::optional<kuyruk::komut::Gonder> request_upload(DosyalarUi& files) {
    const auto& listing = files.remote_listing;
    if (!listing || listing->path.empty() || !listing->writable) return std::nullopt;
    kuyruk::komut::Gonder upload{.yollar = {}, .hedef = listing->path};
    for (const auto& name : files.local_selection) {
        const auto found = std::ranges::find(files.local_entries, name, &LocalEntry::name);
        if (found != files.local_entries.end()) upload.yollar.push_back(found->path.native());
    }
    if (upload.yollar.empty()) return std::nullopt;
    files.local_selection.clear();
    return upload;
}

void choose_sort_key(DosyalarUi& files, std::uint8_t key) {
    if (files.sort_key == key) {
        files.sort_descending = !files.sort_descending;
    } else {
        files.sort_key = key;
        files.sort_descending = false;
    }
}

bool download_enabled(const DosyalarUi& files) { return !files.remote_selection.empty(); }

bool remote_writable(const DosyalarUi& files) { return files.remote_listing && files.remote_listing->writable; }

bool upload_enabled(const DosyalarUi& files) { return !files.local_selection.empty() && remote_writable(files); }

bool single_remote_action_enabled(const DosyalarUi& files) {
    return files.remote_selection.size() == 1 && remote_writable(files);
}

float remote_search_width(float available) { return std::min(std::max(available - 250, 90.0F), 240.0F); }

std::optional<std::string> name_to_send(std::string_view typed) {
    const std::string_view trimmed = text::trim_space(typed);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string rate_text(double bytes_per_second) {
    if (!(bytes_per_second >= 1.0)) return std::string(no_value);
    return size_text(static_cast<std::uint64_t>(bytes_per_second)) + "/sn";
}

std::string remaining_text(std::optional<std::uint64_t> eta) {
    return eta ? gunluk::sure_metni(*eta) : std::string(no_value);
}

std::string queue_amounts(const kuyruk::KuyrukOzeti& queue) {
    return fmt::format("{} / {}{}{}{}{} {}", size_text(queue.aktarilan), size_text(queue.toplam), separator,
                       rate_text(queue.hiz), separator, dil::cevir("kalan"), remaining_text(queue.eta));
}

float queue_fraction(const kuyruk::KuyrukOzeti& queue) {
    return static_cast<float>(queue.aktarilan) / static_cast<float>(std::max<std::uint64_t>(queue.toplam, 1));
}

std::string item_status(const kuyruk::KuyrukOgesi& item) {
    using kuyruk::OgeDurumu;
    if (item.durum == OgeDurumu::Hata) return dil::cevir_ileti(item.mesaj);
    if (item.klasor) return std::string(dil::cevir("klasör"));
    if (item.boyut != 0) return fmt::format("{} / {}", size_text(item.aktarilan), size_text(item.boyut));
    constexpr std::array<std::string_view, 6> names{"bekliyor",     "soruluyor", "sürüyor",
                                                    "duraklatıldı", "bitti",     "atlandı"};
    const auto at = static_cast<std::size_t>(item.durum);
    return std::string(dil::cevir(at < names.size() ? names[at] : names[0]));
}

StateGlyph state_glyph(const kuyruk::KuyrukOgesi& item) {
    using brand::Brand;
    using kuyruk::OgeDurumu;
    switch (item.durum) {
        case OgeDurumu::Soruluyor: return {"?", &Brand::warning};
        case OgeDurumu::Duraklatildi: return {"\u0965", &Brand::warning};
        case OgeDurumu::Bitti: return {"\u2713", &Brand::success};
        case OgeDurumu::Atlandi: return {"\u2013", &Brand::label};
        case OgeDurumu::Hata: return {"!", &Brand::error};
        default: return {item.giden ? "\u2191" : "\u2193", &Brand::primary};
    }
}

}  // namespace norvale::viewer_ui
