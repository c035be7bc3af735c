#include "base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/children.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("norvale-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    }
    static std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
};

TEST(LastComponent, NamesTheLastPartOrNothing) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a/b", "b"},        {"a/b/", "b"},        {"a/b/.", "b"},         {"/a//b//", "b"},
        {"b", "b"},          {"./b", "b"},         {"a/../b", "b"},        {".hidden", ".hidden"},
        {"a/...", "..."},    {"", std::nullopt},   {"/", std::nullopt},    {"//", std::nullopt},
        {".", std::nullopt}, {"..", std::nullopt}, {"a/..", std::nullopt}, {"a/../", std::nullopt},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(last_component(path), name) << path;
}

TEST_F(FilesTest, AtomicWriteCreatesPrivateFoldersAndFile) {
    const auto path = root / "a" / "b" / "config.json";
    ::umask(0);  // the modes must not depend on the caller's umask
    ASSERT_TRUE(write_file_atomic(path, "{}"));
    ::umask(022);
    EXPECT_EQ(mode_of(root / "a"), 0700u);
    EXPECT_EQ(mode_of(root / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_file(path)->value(), "{}");
    ASSERT_TRUE(write_file_atomic(path, "[1]"));
    EXPECT_EQ(read_file(path)->value(), "[1]");
    EXPECT_EQ(names_in(root / "a" / "b"), std::vector<std::string>{"config.json"});  // no temporary left
}

TEST_F(FilesTest, StaleTemporaryDoesNotDisturbAWrite) {
    const auto path = root / "config.json";
    std::ofstream(root / "config.tmp") << "half a reco";
    ASSERT_TRUE(write_file_atomic(path, "{}"));
    EXPECT_EQ(read_file(path)->value(), "{}");
}

TEST_F(FilesTest, FailuresAreReportedAndLeaveTheFileAlone) {
    const auto blocker = root / "file";
    std::ofstream(blocker) << "x";
    const auto under_file = write_file_atomic(blocker / "config.json", "{}");
    ASSERT_FALSE(under_file.has_value());
    EXPECT_EQ(under_file.error().os_code(), ENOTDIR);

    // A folder where the file should be: the rename fails and nothing is left behind.
    fs::create_directories(root / "config.json" / "inside");
    const auto over_dir = write_file_atomic(root / "config.json", "{}");
    ASSERT_FALSE(over_dir.has_value());
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"config.json", "file"}));
}

TEST_F(FilesTest, ReadTellsMissingFromUnreadable) {
    const auto missing = read_file(root / "nope.json");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    const auto folder = read_file(root);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().os_code(), EISDIR);
}

TEST_F(FilesTest, KeepAsideMovesTheFileToBozuk) {
    const auto path = root / "oturumlar.json";
    std::ofstream(path) << "not json";
    std::ofstream(root / "oturumlar.json.bozuk") << "older";
    const auto aside = keep_aside(path);
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(*aside, root / "oturumlar.json.bozuk");
    EXPECT_EQ(read_file(*aside)->value(), "not json");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(keep_aside(path).has_value());
}

// Children append to one counter file under the lock while racing atomic
// writes of their own; no increment may be lost.
TEST_F(FilesTest, LockSerialisesReadModifyWriteAcrossProcesses) {
    const auto path = root / "counter.json";
    const auto lock_file = root / "counter.lock";
    ASSERT_TRUE(write_file_atomic(path, "0"));
    constexpr int children = 4;
    constexpr int rounds = 50;
    testing::run_in_children(children, [&](int) {
        for (int round = 0; round < rounds; ++round) {
            auto lock = FileLock::acquire(lock_file);
            if (!lock) return 2;
            const auto text = read_file(path);
            if (!text || !text->has_value()) return 3;
            if (!write_file_atomic(path, std::to_string(std::stoi(**text) + 1))) return 4;
        }
        return 0;
    });
    EXPECT_EQ(read_file(path)->value(), std::to_string(children * rounds));
    EXPECT_EQ(mode_of(lock_file), 0600u);
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"counter.json", "counter.lock"}));
}

}  // namespace
}  // namespace norvale::files
