#include "core/platform/linux/system/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/platform/system.hpp"

namespace norvale::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What a trash browser shows: each trashed name with its original path.
std::map<std::string, fs::path> list_trash(const fs::path& trash) {
    std::map<std::string, fs::path> listed;
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        const std::string info = read_file(entry.path());
        EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
        const auto path_at = info.find("\nPath=") + 6;
        const std::string encoded = info.substr(path_at, info.find('\n', path_at) - path_at);
        EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
        listed[entry.path().stem().string()] = percent_decode(encoded);
    }
    return listed;
}

class TrashTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("norvale-trash-" + std::to_string(::getpid()));
    fs::path trash = root / "data/Trash";
    void SetUp() override {
        fs::create_directories(root / "data");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(TrashTest, TrashedFilesAreListedWithTheirPathAndCanBeRestored) {
    const fs::path docs = root / "belgeler ğüş";
    fs::create_directories(docs / "klasör/iç");
    std::ofstream(docs / "not 100%.txt") << "ilk";
    std::ofstream(docs / "klasör/iç/dosya") << "iç";
    const fs::path other = root / "başka";
    fs::create_directories(other);
    std::ofstream(other / "not 100%.txt") << "ikinci";

    ASSERT_TRUE(move_to_recycle_bin(docs / "not 100%.txt"));
    ASSERT_TRUE(move_to_recycle_bin(docs / "klasör"));
    ASSERT_TRUE(move_to_recycle_bin(other / "not 100%.txt"));  // same name: kept apart
    EXPECT_FALSE(fs::exists(docs / "not 100%.txt"));
    EXPECT_FALSE(fs::exists(docs / "klasör"));
    EXPECT_EQ(fs::status(trash / "info").permissions() & fs::perms::all, fs::perms::owner_all);

    const auto listed = list_trash(trash);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.at("not 100%.txt"), docs / "not 100%.txt");
    EXPECT_EQ(listed.at("not 100%.2.txt"), other / "not 100%.txt");
    EXPECT_EQ(listed.at("klasör"), docs / "klasör");

    // Restoring is moving back to the recorded path and dropping the record.
    for (const auto& [name, original] : listed) {
        fs::rename(trash / "files" / name, original);
        fs::remove(trash / "info" / (name + ".trashinfo"));
    }
    EXPECT_EQ(read_file(docs / "not 100%.txt"), "ilk");
    EXPECT_EQ(read_file(other / "not 100%.txt"), "ikinci");
    EXPECT_EQ(read_file(docs / "klasör/iç/dosya"), "iç");
}

TEST_F(TrashTest, AMissingFileIsNotTrashedAndLeavesNoRecord) {
    const auto result = move_to_recycle_bin(root / "yok");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text(), "Çöp kutusuna taşınamadı (kod 2)");
    EXPECT_FALSE(fs::exists(trash / "info") && !fs::is_empty(trash / "info"));
    EXPECT_FALSE(move_to_recycle_bin(""));
}

// The trash at the top of another file system (/dev/shm here) is used only
// when it is this user's private folder; one that another user could have
// prepared sends the file to the home trash, and nothing reaches the planted
// place. One test, since the cases share /dev/shm's top folder.
TEST_F(TrashTest, APerMountTrashIsUsedOnlyWhenItIsPrivate) {
    const fs::path top = "/dev/shm";
    const fs::path mount_trash = top / (".Trash-" + std::to_string(::getuid()));
    struct stat shm {
    }, tmp{};
    if (::stat(top.c_str(), &shm) != 0 || ::stat(root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    }
    if (fs::exists(fs::symlink_status(mount_trash))) GTEST_SKIP() << mount_trash << " exists already";
    const fs::path work = top / ("norvale-trash-" + std::to_string(::getpid()));
    const fs::path planted = top / ("norvale-planted-" + std::to_string(::getpid()));
    const auto clean = [&] {
        fs::remove_all(mount_trash);
        fs::remove_all(planted);
        fs::remove_all(work);
    };
    // Whatever fails, /dev/shm is left as it was found.
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } const cleaned_at_end{clean};
    // A folder with a file and a link in it, as the file browser would trash it.
    const auto make_folder = [&] {
        fs::create_directories(work / "klasör");
        std::ofstream(work / "klasör/iç.txt") << "iç";
        fs::create_symlink("/etc/hostname", work / "klasör/bağ");
        return work / "klasör";
    };

    // Nothing planted: the mount's own trash is made and keeps a relative path.
    clean();
    ASSERT_TRUE(move_to_recycle_bin(make_folder()));
    EXPECT_EQ(fs::status(mount_trash).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(mount_trash / "files").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(read_file(mount_trash / "files/klasör/iç.txt"), "iç");
    EXPECT_EQ(list_trash(mount_trash).at("klasör"), work.filename() / "klasör");
    EXPECT_FALSE(fs::exists(trash / "info/klasör.trashinfo"));

    struct Case {
        const char* what;
        std::function<void()> plant;
        bool needs_root = false;  // chown to another user
    };
    const auto planted_dir = [&] {
        fs::create_directories(planted);
        fs::permissions(planted, fs::perms::all);
    };
    const Case cases[] = {
        {"a link to another user's folder", [&] { planted_dir(), fs::create_directory_symlink(planted, mount_trash); }},
        {"a folder others may enter",
         [&] { fs::create_directory(mount_trash), fs::permissions(mount_trash, fs::perms::all); }},
        {"a folder of another user",
         [&] {
             fs::create_directory(mount_trash);
             fs::permissions(mount_trash, fs::perms::owner_all);
             ASSERT_EQ(::chown(mount_trash.c_str(), 4242, 4242), 0);
         },
         true},
        {"a private folder whose files/ is a link",
         [&] {
             planted_dir();
             fs::create_directory(mount_trash);
             fs::permissions(mount_trash, fs::perms::owner_all);
             fs::create_directory_symlink(planted, mount_trash / "files");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) continue;
        clean();
        fs::remove_all(trash);
        c.plant();
        const fs::path folder = make_folder();
        const auto moved = move_to_recycle_bin(folder);
        ASSERT_TRUE(moved) << moved.error().full_text();
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
        // In the home trash, whole, with its absolute path and the link kept a link.
        EXPECT_EQ(read_file(trash / "files/klasör/iç.txt"), "iç");
        EXPECT_EQ(fs::read_symlink(trash / "files/klasör/bağ"), "/etc/hostname");
        EXPECT_EQ(list_trash(trash).at("klasör"), folder);
        EXPECT_TRUE(!fs::exists(planted) || fs::is_empty(planted));
        if (fs::is_directory(fs::symlink_status(mount_trash))) {
            EXPECT_FALSE(fs::exists(mount_trash / "info/klasör.trashinfo"));
        }
    }
}

TEST(TrashInfo, PathIsPercentEncodedAndDateIsLocalTime) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 29;
    when.tm_hour = 7;
    when.tm_min = 5;
    when.tm_sec = 9;
    EXPECT_EQ(trash_info_text("/home/ali/a b/ç%#.txt", when),
              "[Trash Info]\nPath=/home/ali/a%20b/%C3%A7%25%23.txt\nDeletionDate=2024-02-29T07:05:09\n");
    EXPECT_EQ(percent_encode_path("Az09-_.!~*'()/"), "Az09-_.!~*'()/");
}

}  // namespace
}  // namespace norvale::platform
