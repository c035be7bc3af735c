// The host's file browser: which folders a viewer may see and change, and
// the viewer's browse requests (list, new folder, rename, recycle bin, the
// target of an upload). Every request is judged afresh against the settings
// and the file system; every operation blocks and runs on the blocking pool.
// `home` is the host's data directory, which no viewer may reach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/files/records.hpp"
#include "proto/session.hpp"

namespace norvale::files {

// The folders offered: the trimmed `browse_roots` that exist as folders
// (labelled with their last component as typed, or the whole text), else
// the profile folder as "Ana klasör"; with `browse_system` also "/" and the
// mounts under /media, /mnt and /run/media. Each canonical folder once.
std::vector<proto::RootEntry> browse_root_list(const config::Config& settings);
// The canonical paths of the root list.
std::vector<std::filesystem::path> canonical_browse_roots(const config::Config& settings);

// The canonical path of a viewer's path, or the refusal: "Yol belirtilmedi",
// "Geçersiz yol" (any ".."), "Klasör ya da dosya bulunamadı", "Bu
// bilgisayarda göz atılabilecek klasör tanımlı değil", "Bu klasöre erişim
// yok" (outside every root, links followed), "Sistem klasörleri kapalı", "Bu
// klasör uygulamanın kendi ayarlarını tutar; açılamaz".
Result<std::filesystem::path> resolve_browse_path(const config::DataDir& home, const config::Config& settings,
                                                  std::string_view path);

// System folders the viewer enters only with `browse_system`: the path,
// lower-cased, ends with or contains (followed by "/") one of the usual
// system folder names anywhere, or lies in one of Linux's top-level system
// trees (/lib*, /var, /run but /run/media, /snap).
bool is_system_folder(const std::filesystem::path& path);
// Whether `path` (canonical) lies in the data directory `home` or is it.
bool is_in_data_dir(const config::DataDir& home, const std::filesystem::path& path);
// A name for a new folder or a renamed item, judged after trimming: not
// empty, ".", "..", longer than 255 bytes, or holding a control character or
// one of " * / : < > ? \ |.
bool is_valid_item_name(std::string_view name);
// The path as text, invalid sequences replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// A listing as `DirListing` carries it, without the request id.
struct Listing {
    std::string path;                      // empty for the root view
    std::string parent;                    // empty when the folder above may not be browsed
    std::vector<proto::DirEntry> entries;  // folders first, then by lower-cased name
    std::vector<proto::RootEntry> roots;
    bool writable = false;
};
// The root view for a blank path, else the folder's entries without links,
// system folders (unless allowed) and the data directory. Fails with the
// resolver's texts, "Bu bir klasör değil" or "Klasör okunamadı: {}".
Result<Listing> browse_list(const config::DataDir& home, const config::Config& settings, std::string_view path);

// Each returns the display path of the item it made or renamed. Failures:
// "Geçersiz klasör adı", "Bu adda bir öğe zaten var", "Klasör oluşturulamadı: {}".
Result<std::string> browse_create_folder(const config::DataDir& home, const config::Config& settings,
                                         std::string_view folder, std::string_view name);
// "Geçersiz ad", "Kök klasörün adı değiştirilemez", "Bu öğenin adı
// değiştirilemez" (a root), "Bu adda bir öğe zaten var", "Ad değiştirilemedi: {}";
// the data directory and its ancestors are refused with the resolver's text.
Result<std::string> browse_rename(const config::DataDir& home, const config::Config& settings, std::string_view path,
                                  std::string_view new_name);
// Moves the item to the trash: "Kök klasör silinemez", "Çöp kutusuna
// taşınamadı: {}"; the data directory and its ancestors are refused.
Result<void> browse_delete(const config::DataDir& home, const config::Config& settings, std::string_view path);

struct UploadTarget {
    std::filesystem::path partial;  // the target with ".norvale-parca" appended
    std::filesystem::path target;
};
// Where an upload of `name` below `folder` goes; none when `skip_existing`
// found the target. Missing folders of `name` are made without following
// links. Failures: the resolver's texts, "Bu klasöre yazılamıyor", "Geçersiz
// dosya adı", "Geçersiz dosya yolu" (through a link), "Klasör oluşturulamadı: {}",
// "Klasör açılamadı: {}", the data directory's refusal, and the numbered-name
// search's. `keep_both` claims its numbered name's partial file, so two
// uploads never take the same name.
Result<std::optional<UploadTarget>> browse_upload_target(const config::DataDir& home, const config::Config& settings,
                                                         std::string_view folder, std::string_view name,
                                                         WriteMode mode);

}  // namespace norvale::files
