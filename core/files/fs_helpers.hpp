// Small file-system services both ends' transfer code uses: the folder that
// received files land in, free numbered names (and claiming one so that no
// two transfers take the same), the walk that expands copied files and
// folders into a file list, and folders created below a checked folder
// without following links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace norvale::files {

// `path` as text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The user's profile folder: $HOME, else the password database's; none
// when neither says.
std::optional<std::filesystem::path> profile_dir();

// Where received files land: NORVALE_DOWNLOADS, else QUENDAL_DOWNLOADS (each
// unchanged when set, even empty), else "Norvale" inside the user's Downloads
// folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads, else the
// temporary folder). Creates nothing.
std::filesystem::path download_dir();

// `target` with its last component numbered: "rapor.pdf" → "rapor (n).pdf",
// "arsiv.tar.gz" → "arsiv.tar (n).gz", "Makefile" → "Makefile (n)",
// ".profile" → ".profile (n)".
std::filesystem::path numbered_path(const std::filesystem::path& target, std::uint64_t n);

// `target` when nothing exists there, else the first numbered name that is
// free, without an upper bound.
std::filesystem::path free_target_path(const std::filesystem::path& target);

// The numbers a bounded search tries, 1 to this.
inline constexpr std::uint64_t max_numbered_name = 9999;

// As free_target_path, trying the numbers 1 to 9,999 only; fails with
// "Kullanılmayan bir ad bulunamadı: {}" (the target) when all are taken, so
// that no caller falls back on the existing file.
Result<std::filesystem::path> numbered_free_path(const std::filesystem::path& target);

// What a claim creates atomically at a free name, so that a second claim of
// the same name moves on to the next number.
enum class Claim {
    folder,        // the folder itself (mkdir)
    file,          // an empty file (O_EXCL, links not followed)
    partial_file,  // an empty partial file of the name, the name itself staying free
};
// `target` when it can be claimed, else the first numbered name that can, up
// to 9,999 (then the error of numbered_free_path). Any failure other than an
// existing name is returned as the system's error.
Result<std::filesystem::path> claim_free_path(const std::filesystem::path& target, Claim claim);

// Creates each of `parts` in turn below the existing folder `base` where it
// is missing, never following a link: a part that is a link fails with
// ELOOP, one that is no folder with ENOTDIR; other failures are the system's.
Result<void> make_dirs_below(const std::filesystem::path& base, std::span<const std::string> parts);

// Fails with the system's "No space left on device" text when the file
// system of `folder` has fewer than `bytes` free for this user.
Result<void> ensure_free_space(const std::filesystem::path& folder, std::uint64_t bytes);

// One item found by walk_files.
struct WalkEntry {
    std::string relative;    // the top-level name, then the names below it, joined by "/"
    std::uint64_t size = 0;  // 0 for a folder
    bool folder = false;
    std::optional<std::filesystem::path> source;  // where a file's bytes are read; none for a folder
};

struct WalkResult {
    std::vector<std::string> roots;  // one per input path, in input order
    std::vector<WalkEntry> entries;  // depth first, each folder before its contents
    std::uint64_t total = 0;         // the sum of the entry sizes
};

// Expands `paths` (files or folders). Links are neither listed nor entered,
// though a top-level link keeps its name among the roots. Fails with
// "geçersiz yol: {}" for a path without a last component, else with the
// system's text. Blocking.
Result<WalkResult> walk_files(std::span<const std::filesystem::path> paths);

// Appends the entries of `path` (named `relative`) to `entries`: a folder
// before its contents, which come sorted by name in byte order. Iterative, so
// deep nesting needs no stack. Blocking.
Result<void> walk_dir(const std::filesystem::path& path, const std::string& relative, std::vector<WalkEntry>& entries);

}  // namespace norvale::files
