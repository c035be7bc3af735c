// The two forms in which X applications exchange lists of copied files:
// text/uri-list (RFC 2483) and the file managers' x-special/gnome-copied-files
// (a "copy" or "cut" line, then one URI per line). Plain text in, plain text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvale::platform::x11 {

// The absolute `paths` as "file://" URIs, each line ended by CR LF.
std::string uri_list(const std::vector<std::string>& paths);
// "copy" and the URIs of the absolute `paths`, one per line.
std::string gnome_copied_files(const std::vector<std::string>& paths);

// The local absolute paths the list names, in its order. Comment lines, URIs
// of other schemes or other hosts, and URIs that do not decode to an
// absolute path without NUL are left out.
std::vector<std::string> paths_of_uri_list(std::string_view text);
// The same for a gnome-copied-files text; nothing unless its first line is
// "copy" or "cut".
std::vector<std::string> paths_of_gnome_copied_files(std::string_view text);

}  // namespace norvale::platform::x11
