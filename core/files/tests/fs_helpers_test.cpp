#include "core/files/fs_helpers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/records.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;

class Helpers : public norvale::testing::TempHome {
protected:
    void TearDown() override {
        for (const char* name : {"NORVALE_DOWNLOADS", "QUENDAL_DOWNLOADS", "HOME", "XDG_CONFIG_HOME"}) {
            if (saved_.contains(name)) {
                ::setenv(name, saved_[name].c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        TempHome::TearDown();
    }
    void set_env(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset_env(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    void touch(const fs::path& path) { put(path, ""); }

private:
    void remember(const char* name) {
        if (saved_.contains(name) || unsaved_.contains(name)) return;
        if (const char* value = std::getenv(name)) {
            saved_[name] = value;
        } else {
            unsaved_.insert(name);
        }
    }
    std::map<std::string, std::string> saved_;
    std::set<std::string> unsaved_;
};

TEST_F(Helpers, NumberedNames) {
    const struct {
        const char* name;
        const char* numbered;
    } cases[] = {
        {"rapor.pdf", "rapor (3).pdf"}, {"arsiv.tar.gz", "arsiv.tar (3).gz"},
        {"Makefile", "Makefile (3)"},   {".profile", ".profile (3)"},
        {"rapor.", "rapor (3)."},       {"..", ".. (3)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_path(temp_root / c.name, 3), temp_root / c.numbered) << c.name;
    }
}

TEST_F(Helpers, FreeNamesSkipWhatExists) {
    EXPECT_EQ(free_target_path(temp_root / "rapor.pdf"), temp_root / "rapor.pdf");
    EXPECT_EQ(*numbered_free_path(temp_root / "rapor.pdf"), temp_root / "rapor.pdf");
    touch(temp_root / "rapor.pdf");
    touch(temp_root / "rapor (1).pdf");
    EXPECT_EQ(free_target_path(temp_root / "rapor.pdf"), temp_root / "rapor (2).pdf");
    EXPECT_EQ(*numbered_free_path(temp_root / "rapor.pdf"), temp_root / "rapor (2).pdf");
    // A dangling link is something that exists.
    fs::create_symlink(temp_root / "nowhere", temp_root / "link.txt");
    EXPECT_EQ(free_target_path(temp_root / "link.txt"), temp_root / "link (1).txt");
}

// With every number up to 9,999 taken, the unbounded search goes on, the
// bounded one and a claim give up instead of naming the existing file.
TEST_F(Helpers, BoundedSearchGivesUpAfter9999) {
    touch(temp_root / "x.txt");
    for (int n = 1; n <= 9999; ++n) touch(temp_root / ("x (" + std::to_string(n) + ").txt"));
    EXPECT_EQ(free_target_path(temp_root / "x.txt"), temp_root / "x (10000).txt");
    const auto bounded = numbered_free_path(temp_root / "x.txt");
    ASSERT_FALSE(bounded.has_value());
    EXPECT_EQ(bounded.error().full_text(), "Kullanılmayan bir ad bulunamadı: " + (temp_root / "x.txt").string());
    EXPECT_FALSE(claim_free_path(temp_root / "x.txt", Claim::file).has_value());
    EXPECT_FALSE(fs::exists(temp_root / "x (10000).txt"));
}

// Claims made at the same moment from several threads all get names of
// their own; a partial-file claim leaves the name itself free.
TEST_F(Helpers, ConcurrentClaimsNeverShareAName) {
    std::vector<fs::path> claimed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < claimed.size(); ++i) {
        threads.emplace_back(
            [&, i] { claimed[i] = *claim_free_path(temp_root / "kopya", i % 2 ? Claim::file : Claim::folder); });
    }
    for (auto& thread : threads) thread.join();
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(std::unique(claimed.begin(), claimed.end()), claimed.end());
    EXPECT_TRUE(fs::exists(temp_root / "kopya"));

    const auto partial = claim_free_path(temp_root / "kopya", Claim::partial_file);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(*partial, temp_root / "kopya (8)");
    EXPECT_FALSE(fs::exists(*partial));
    EXPECT_TRUE(fs::exists(partial_path_of(*partial)));
    EXPECT_EQ(*claim_free_path(temp_root / "kopya", Claim::partial_file), temp_root / "kopya (9)");
}

TEST_F(Helpers, DownloadFolder) {
    const fs::path home = temp_root / "ev";
    set_env("HOME", home.string());
    set_env("XDG_CONFIG_HOME", (temp_root / "ayar").string());
    unset_env("NORVALE_DOWNLOADS");
    unset_env("QUENDAL_DOWNLOADS");
    EXPECT_EQ(download_dir(), home / "Downloads" / "Norvale");
    put(temp_root / "ayar" / "user-dirs.dirs",
        "# yorum\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\nXDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
    EXPECT_EQ(download_dir(), home / "İndirilenler" / "Norvale");
    set_env("QUENDAL_DOWNLOADS", "/eski");
    EXPECT_EQ(download_dir(), fs::path("/eski"));
    set_env("NORVALE_DOWNLOADS", "/gelen");
    EXPECT_EQ(download_dir(), fs::path("/gelen"));
    set_env("NORVALE_DOWNLOADS", "");
    EXPECT_EQ(download_dir(), fs::path(""));
}

TEST_F(Helpers, WalkListsFoldersBeforeTheirContentsWithoutLinks) {
    const fs::path project = temp_root / "Proje";
    put(project / "b.txt", "bb");
    put(project / "A.txt", "a");
    put(project / "alt" / "c.txt", "ccc");
    fs::create_directory_symlink("/etc", project / "bag");
    fs::create_symlink(project / "b.txt", temp_root / "tek-bag");
    put(temp_root / "tek.txt", "1234");

    const std::vector<fs::path> inputs{project, temp_root / "tek-bag", temp_root / "tek.txt"};
    const auto walked = walk_files(inputs);
    ASSERT_TRUE(walked.has_value()) << walked.error().full_text();
    EXPECT_EQ(walked->roots, (std::vector<std::string>{"Proje", "tek-bag", "tek.txt"}));
    std::vector<std::string> names;
    for (const WalkEntry& entry : walked->entries) names.push_back(entry.relative + (entry.folder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Proje/", "Proje/A.txt", "Proje/alt/", "Proje/alt/c.txt", "Proje/b.txt",
                                               "tek.txt"}));
    EXPECT_EQ(walked->total, 10u);
    EXPECT_EQ(walked->entries[1].source, project / "A.txt");
    EXPECT_FALSE(walked->entries[2].source.has_value());

    const auto empty = walk_files({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->roots.empty() && empty->entries.empty() && empty->total == 0);
    const std::vector<fs::path> drive{"/"};
    EXPECT_EQ(walk_files(drive).error().full_text(), "geçersiz yol: /");
    const std::vector<fs::path> missing{temp_root / "yok"};
    EXPECT_EQ(walk_files(missing).error().full_text(), "No such file or directory");
}

// Folders are made only below the given folder and never through a link.
TEST_F(Helpers, FoldersBelowNeverFollowLinks) {
    const fs::path base = temp_root / "kok";
    const fs::path outside = temp_root / "dis";
    fs::create_directories(base);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, base / "bag");
    const std::vector<std::string> through{"bag", "yeni"};
    const auto refused = make_dirs_below(base, through);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().os_code(), ELOOP);
    EXPECT_FALSE(fs::exists(outside / "yeni"));

    put(base / "dosya", "x");
    const std::vector<std::string> below_file{"dosya", "yeni"};
    EXPECT_EQ(make_dirs_below(base, below_file).error().os_code(), ENOTDIR);

    const std::vector<std::string> fresh{"a", "b"};
    ASSERT_TRUE(make_dirs_below(base, fresh).has_value());
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
    EXPECT_TRUE(make_dirs_below(base, fresh).has_value());  // already there
}

TEST_F(Helpers, FreeSpaceIsCheckedAgainstTheFileSystem) {
    EXPECT_TRUE(ensure_free_space(temp_root, 1).has_value());
    const auto refused = ensure_free_space(temp_root, UINT64_MAX);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().os_code(), ENOSPC);
}

}  // namespace
}  // namespace norvale::files
