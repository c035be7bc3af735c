// A session's file list and usage marks, as the session-log record takes them.
#include "core/gunluk/session_file_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::gunluk {
namespace {

TEST(SessionFileLog, KeepsTheFirstFilesAndNamesUsedFeatures) {
    SessionFileLog log;
    EXPECT_EQ(session_feature_names(log), std::vector<std::string>{"ekran"});
    for (int i = 0; i < 250; ++i) file_log_record(log, "dosya" + std::to_string(i), 10, i % 2 == 0);
    const auto files = file_log_snapshot(log);
    ASSERT_EQ(files.size(), max_logged_files);
    EXPECT_EQ(files.back().ad, "dosya199");

    log.mark_used(Feature::audio_in);
    log.mark_used(Feature::clipboard);
    log.mark_used(Feature::audio_in);
    EXPECT_EQ(session_feature_names(log), (std::vector<std::string>{"ekran", "pano", "mikrofon"}));
}

}  // namespace
}  // namespace norvale::gunluk
