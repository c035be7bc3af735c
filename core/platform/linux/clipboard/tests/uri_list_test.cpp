#include "core/platform/linux/clipboard/uri_list.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace norvale::platform::x11 {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, PathsAreWrittenPercentEncodedAndReadBackUnchanged) {
    const Paths paths = {"/home/ayşe/Belgeler/rapor 2024.pdf", "/tmp/a%b#c?d", "/tmp/日本語/ファイル", "/"};
    const std::string list = uri_list(paths);
    EXPECT_EQ(list.substr(0, list.find("\r\n")), "file:///home/ay%C5%9Fe/Belgeler/rapor%202024.pdf");
    EXPECT_EQ(paths_of_uri_list(list), paths);
    const std::string gnome = gnome_copied_files(paths);
    EXPECT_EQ(gnome.substr(0, gnome.find('\n')), "copy");
    EXPECT_EQ(paths_of_gnome_copied_files(gnome), paths);
}

TEST(UriList, OnlyLocalFileUrisGiveAbsolutePaths) {
    struct Case {
        std::string text;
        Paths paths;
    };
    const std::vector<Case> cases = {
        {"file:///a/b\r\nfile:///c\r\n", {"/a/b", "/c"}},
        {"file:///a/b\nfile:///c", {"/a/b", "/c"}},  // bare LF, last line unended
        {"# a comment\r\nfile:///a\r\n", {"/a"}},
        {"FILE://localhost/a%20b\r\n", {"/a b"}},
        {"file:/single/slash\r\n", {"/single/slash"}},
        {"file://elsewhere/a\r\n", {}},
        {"https://example.org/a\r\nfile:///b\r\n", {"/b"}},
        {"file:///a%zz\r\nfile:///ok\r\n", {"/ok"}},  // a bad escape drops its URI only
        {"file:///a%2\r\n", {}},
        {"file:///a%00b\r\n", {}},  // no NUL in a path
        {"file://\r\nfile:relative\r\n", {}},
        {"file:///q?x=1#top\r\n", {"/q"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(paths_of_uri_list(c.text), c.paths) << c.text;
}

TEST(UriList, FileManagerListsNeedTheirActionLine) {
    EXPECT_EQ(paths_of_gnome_copied_files("cut\nfile:///a\nfile:///b"), (Paths{"/a", "/b"}));
    EXPECT_EQ(paths_of_gnome_copied_files("copy\r\nfile:///a\r\n"), (Paths{"/a"}));
    EXPECT_EQ(paths_of_gnome_copied_files("file:///a\nfile:///b"), Paths{});
    EXPECT_EQ(paths_of_gnome_copied_files("copy"), Paths{});
}

}  // namespace
}  // namespace norvale::platform::x11
