// The file-transfer window's decisions as plain functions over its state:
// byte sizes as text, the panes' order and filters, the two transfer
// requests, which buttons are enabled, and the queue panel's texts and
// glyphs. The drawing modules only call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// "0 B", "1023 B", "1.0 KB", "1.5 MB", … up to "TB"; never translated.
std::string size_text(std::uint64_t bytes);

// The name of an entry as the panes compare and search it: the Unicode
// default lower case (not the Turkish one).
std::string folded_name(std::string_view name);
// The folded names of a host listing's entries, in its order.
std::vector<std::string> folded_names(const proto::host_msg::DirListing& listing);

// Whether a name is one of an unfinished transfer, which neither pane shows.
bool is_partial_name(std::string_view name);

// How both panes order their entries.
struct SortOrder {
    std::uint8_t key = 0;  // 0 name, 1 size, anything else modified time
    bool descending = false;
};
SortOrder sort_order(const DosyalarUi& files);

// What the order compares of one entry; `folded` is its folded name.
struct SortFields {
    std::string_view folded;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    bool is_dir = false;
};
// True when `a` goes before `b`: folders first in either direction, then
// the key, reversed when descending.
bool goes_before(const SortFields& a, const SortFields& b, SortOrder order);

// The local entries the pane shows, as indices in the order it shows them:
// those whose folded name contains the folded search text (not trimmed),
// sorted stably.
std::vector<std::size_t> visible_local_indices(const DosyalarUi& files);
// The same for the held listing's entries (none without one), partial
// files left out.
std::vector<std::size_t> visible_remote_indices(const DosyalarUi& files);

// The folder above `folder`; none at the root.
std::optional<std::filesystem::path> local_parent(const std::filesystem::path& folder);

// Asks for a remote folder's listing (the top level for an empty path) and
// marks the request pending.
kuyruk::komut::Listele request_listing(DosyalarUi& files, std::string path);

// A remote path below `folder`, always joined with "/".
std::string remote_child(std::string_view folder, std::string_view name);

// The download of the remote selection into the local folder, when any
// selected name is in the listing; empties the remote selection then.
std::optional<kuyruk::komut::Indir> request_download(DosyalarUi& files);
// The upload of the local selection into the open writable remote folder
// (never the top level), when any selected name is a local entry; empties
// the local selection then. The paths are the entries' own bytes.
std::optional<kuyruk::komut::Gonder> request_upload(DosyalarUi& files);

// The window toolbar's rule for a click on a sort key's label.
void choose_sort_key(DosyalarUi& files, std::uint8_t key);

bool download_enabled(const DosyalarUi& files);
bool upload_enabled(const DosyalarUi& files);
// "Ad değiştir" and "Sil": exactly one remote name selected in a writable
// folder, hidden by the search or not.
bool single_remote_action_enabled(const DosyalarUi& files);
bool remote_writable(const DosyalarUi& files);

// The remote toolbar's search field: the available width less 250, at
// least 90 and at most 240.
float remote_search_width(float available);

// A dialog's typed name as sent: Unicode white space trimmed; nothing to
// send when blank.
std::optional<std::string> name_to_send(std::string_view typed);

// The queue panel's texts.
std::string rate_text(double bytes_per_second);                // "1.5 MB/sn", or "—" below 1 B/s
std::string remaining_text(std::optional<std::uint64_t> eta);  // "1 dk 5 sn", or "—"
// "<done> / <total>  ·  <rate>  ·  kalan <remaining>" ("kalan" translated).
std::string queue_amounts(const kuyruk::KuyrukOzeti& queue);
float queue_fraction(const kuyruk::KuyrukOzeti& queue);
// The item's status at the row's right end, translated.
std::string item_status(const kuyruk::KuyrukOgesi& item);

// An item's state glyph and the brand colour it is drawn in.
struct StateGlyph {
    std::string_view glyph;
    brand::Colour brand::Brand::*colour = &brand::Brand::primary;
    friend bool operator==(const StateGlyph&, const StateGlyph&) = default;
};
StateGlyph state_glyph(const kuyruk::KuyrukOgesi& item);

}  // namespace norvale::viewer_ui
