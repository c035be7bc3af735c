// The local pane's folder read from real folders.
#include "app/viewer_ui/local_folder.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/viewer_ui/file_rules.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::viewer_ui {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

const LocalEntry* find(const DosyalarUi& files, std::string_view name) {
    for (const auto& entry : files.local_entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

TEST(LocalFolder, AMissingFolderIsCreatedAndTheOldSelectionAndErrorGo) {
    const testing::TempDir dir("yerel");
    DosyalarUi files;
    files.local_folder = dir.path() / "yeni" / "alt";
    files.local_selection = {"eski"};
    files.local_error = "eski hata";
    load_folder(files);
    EXPECT_TRUE(fs::is_directory(files.local_folder));
    EXPECT_TRUE(files.local_entries.empty());
    EXPECT_TRUE(files.local_selection.empty());
    EXPECT_FALSE(files.local_error);

    write(dir.path() / "dosya", "x");
    files.local_folder = dir.path() / "dosya" / "alt";  // cannot be made below a file
    load_folder(files);
    ASSERT_TRUE(files.local_error);
    EXPECT_TRUE(files.local_error->starts_with("Klasör açılamadı: ")) << *files.local_error;
}

TEST(LocalFolder, EntriesKeepTheirRawPathsWhileLinksAndPartialFilesAreNoFolders) {
    const testing::TempDir dir("yerel");
    write(dir.path() / "a.txt", "12345");
    fs::create_directory(dir.path() / "klasor");
    fs::create_symlink(dir.path() / "klasor", dir.path() / "bag");
    write(dir.path() / "b.txt.norvale-parca", "yarim");
    fs::create_directory(dir.path() / "k.norvale-parca");
    const std::string odd = "ad\xff.bin";
    write(dir.path() / odd, "z");
    DosyalarUi files;
    files.local_folder = dir.path();
    load_folder(files);

    ASSERT_EQ(files.local_entries.size(), 4U);
    const LocalEntry* file = find(files, "a.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 5U);
    EXPECT_GT(file->modified, 0U);
    EXPECT_FALSE(file->is_dir);
    ASSERT_NE(find(files, "klasor"), nullptr);
    EXPECT_TRUE(find(files, "klasor")->is_dir);
    EXPECT_EQ(find(files, "klasor")->size, 0U);
    ASSERT_NE(find(files, "bag"), nullptr);
    EXPECT_FALSE(find(files, "bag")->is_dir);

    // The shown name is repaired; the path keeps the bytes, so it uploads.
    const LocalEntry* repaired = find(files, "ad\uFFFD.bin");
    ASSERT_NE(repaired, nullptr);
    EXPECT_EQ(repaired->path, dir.path() / odd);
    files.local_selection = {repaired->name};
    proto::host_msg::DirListing open_folder;
    open_folder.path = "/uzak";
    open_folder.writable = true;
    files.remote_listing = open_folder;
    const auto upload = request_upload(files);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->yollar, std::vector<std::string>{(dir.path() / odd).native()});
}

// Run as another user: the folder can be listed but its entries cannot be
// looked at, so each is skipped and loading itself does not fail.
TEST(LocalFolder, EntriesThatCannotBeReadAreSkippedWithoutAnError) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const testing::TempDir dir("yerel");
    const fs::path folder = dir.path() / "kapali";
    fs::create_directory(folder);
    write(folder / "gizli.txt", "x");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0744);  // others may read the names, not the entries
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        DosyalarUi files;
        files.local_folder = folder;
        load_folder(files);
        ::_exit(files.local_entries.empty() && !files.local_error ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace norvale::viewer_ui
