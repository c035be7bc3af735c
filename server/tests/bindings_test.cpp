#include "server/bindings.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include "server/tests/temp_dir.hpp"

namespace norvale::server {
namespace {

using BindingsFile = testing::TempDirTest;

TEST_F(BindingsFile, KeepsWhichKeyOwnsEachIdPrivately) {
    EXPECT_TRUE(load_bindings(dir)->empty());
    const Bindings bindings = {{"123456789", key_digest("a")}, {"987654321", key_digest("b")}};
    ASSERT_TRUE(save_bindings(dir, bindings));
    EXPECT_EQ(*load_bindings(dir), bindings);
    struct stat info {};
    ASSERT_EQ(::stat((dir / bindings_file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only digests are stored, never the secrets.
    std::ifstream stored(dir / bindings_file);
    const std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("\"a\""), std::string::npos);
}

TEST_F(BindingsFile, ADamagedFileStopsTheStartInsteadOfFreeingEveryId) {
    for (const std::string_view content : {"{", R"({"devices": [{"id": "12x", "key_sha256": "00"}]})",
                                      R"({"devices": [{"id": "1"}]})"}) {
        std::ofstream(dir / bindings_file) << content;
        const auto loaded = load_bindings(dir);
        ASSERT_FALSE(loaded) << content;
        EXPECT_NE(loaded.error().full_text().find(bindings_file), std::string::npos);
    }
}

}  // namespace
}  // namespace norvale::server
