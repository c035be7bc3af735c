#include "core/kurum/oturum.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/helpers.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::kurum {
namespace {

namespace fs = std::filesystem;
using proto::KurumRolu;

using SessionFile = norvale::testing::TempHome;

const Oturum golden_session{"j-7f3a", "ayse.kaya", "Ayşe \"Kaya\"", "destek", {"Destek", "Ağ ekibi"}, 4102444800};

std::set<fs::path> names_in(const fs::path& folder) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST_F(SessionFile, LoadsOnlyAWholeRecordOfAUsableSession) {
    const std::uint64_t until = config::unix_now() + 3600;
    const std::string later = std::to_string(until);
    const std::string now = std::to_string(config::unix_now());
    const auto session = [&](std::string jeton, std::string rol) {
        return Oturum{std::move(jeton), "", "", std::move(rol), {}, until};
    };
    struct Case {
        std::string text;
        std::optional<Oturum> loaded;
        KurumRolu rol = KurumRolu::Kullanici;
    };
    const std::vector<Case> cases{
        {R"({"jeton": "j", "kullanici": "ayse", "ad": "Ayşe", "rol": "yonetici", "ekipler": ["A", "B"], "bitis": )" +
             later + "}",
         Oturum{"j", "ayse", "Ayşe", "yonetici", {"A", "B"}, until}, KurumRolu::Yonetici},
        {R"({"jeton": "j", "rol": "destek", "bitis": )" + later + "}", session("j", "destek"), KurumRolu::Destek},
        // Missing keys take their defaults, rol the plain user's word.
        {R"({"bitis": )" + later + R"(, "jeton": "j"})", session("j", "kullanici")},
        // The role word is compared byte for byte.
        {R"({"jeton": "j", "rol": "Yonetici", "bitis": )" + later + "}", session("j", "Yonetici")},
        {R"({"jeton": "j", "rol": "", "bitis": )" + later + "}", session("j", "")},
        {R"({"jeton": "j", "sunucu": {"adres": [1, 2]}, "bitis": )" + later + "}", session("j", "kullanici")},
        {" \r\n\t{\"jeton\": \"j\", \"bitis\": " + later + "}\n\t \r", session("j", "kullanici")},
        // Unusable sessions.
        {R"({"jeton": "", "bitis": )" + later + "}", std::nullopt},
        {R"({"jeton": "j", "bitis": )" + now + "}", std::nullopt},
        {R"({"jeton": "j"})", std::nullopt},
        // Files that are no whole record.
        {R"({"jeton": "j", "bitis": )" + later + R"(}{"jeton": "k"})", std::nullopt},
        {R"({"jeton": "j", "bitis": )" + later + "} x", std::nullopt},
        {R"({"jeton": "j", "jeton": "k", "bitis": )" + later + "}", std::nullopt},
        {R"({"jeton": "j", "ekipler": "A", "bitis": )" + later + "}", std::nullopt},
        {R"({"jeton": "j", "bitis": ")" + later + R"("})", std::nullopt},
        {R"({"jeton": "j", "bitis": -1})", std::nullopt},
        {R"(["j", "", "", "kullanici", [], )" + later + "]", std::nullopt},
        {"\xEF\xBB\xBF{\"jeton\": \"j\", \"bitis\": " + later + "}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, loaded, rol] : cases) {
        put(oturum_yolu(home_dir), text);
        const auto got = oturumu_yukle(home_dir);
        EXPECT_EQ(got, loaded) << text;
        if (got) {
            EXPECT_EQ(oturum_rolu(*got), rol) << text;
        }
        // Nothing is removed or rewritten by a load.
        EXPECT_EQ(slurp(oturum_yolu(home_dir)), text);
    }
    fs::remove(oturum_yolu(home_dir));
    EXPECT_EQ(oturumu_yukle(home_dir), std::nullopt);
    fs::create_directory(oturum_yolu(home_dir));
    EXPECT_EQ(oturumu_yukle(home_dir), std::nullopt);
}

TEST_F(SessionFile, IsUsableWithATokenBeforeItsEnd) {
    EXPECT_TRUE(oturum_gecerli(golden_session, golden_session.bitis - 1));
    EXPECT_FALSE(oturum_gecerli(golden_session, golden_session.bitis));
    Oturum without_token = golden_session;
    without_token.jeton.clear();
    EXPECT_FALSE(oturum_gecerli(without_token, 0));

    EXPECT_TRUE(oturum_gecerli(golden_session));
    Oturum ending_now = golden_session;
    ending_now.bitis = config::unix_now();
    EXPECT_FALSE(oturum_gecerli(ending_now));
}

TEST_F(SessionFile, EachRoleIsStoredAsTheWordThatGivesItBack) {
    for (const KurumRolu rol : {KurumRolu::Yonetici, KurumRolu::Destek, KurumRolu::Kullanici}) {
        Oturum stored = golden_session;
        stored.rol = role_word(rol);
        EXPECT_EQ(oturum_rolu(stored), rol) << stored.rol;
    }
}

TEST_F(SessionFile, ASaveCreatesTheFolderAndWritesTheGoldenLayout) {
    ASSERT_FALSE(fs::exists(home_path));
    ASSERT_TRUE(oturumu_kaydet(home_dir, golden_session).has_value());
    EXPECT_EQ(slurp(oturum_yolu(home_dir)), golden("kurum-oturum.json"));
    EXPECT_EQ(fs::status(oturum_yolu(home_dir)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(home_path), std::set<fs::path>{"kurum-oturum.json"});
    EXPECT_EQ(oturumu_yukle(home_dir), golden_session);

    // The next save replaces it whole, also over a temporary file an earlier save left.
    put(home_path / "kurum-oturum.tmp", std::string(5000, 'x'));
    Oturum later = golden_session;
    later.ekipler.clear();
    ASSERT_TRUE(oturumu_kaydet(home_dir, later).has_value());
    EXPECT_EQ(oturumu_yukle(home_dir), later);
    EXPECT_EQ(names_in(home_path), std::set<fs::path>{"kurum-oturum.json"});

    oturumu_sil(home_dir);
    EXPECT_EQ(names_in(home_path), std::set<fs::path>{});
    oturumu_sil(home_dir);  // nothing to delete: no error either
}

TEST_F(SessionFile, AFailedSaveSaysWhyAndARenameThatFailedLeavesItsTemporaryFile) {
    put(temp_root / "dosya", "");
    const auto below_a_file = oturumu_kaydet(config::DataDir(temp_root / "dosya" / "home"), golden_session);
    ASSERT_FALSE(below_a_file.has_value());
    EXPECT_EQ(below_a_file.error().os_code(), ENOTDIR);

    // A folder in the file's place cannot be renamed over.
    fs::create_directories(oturum_yolu(home_dir) / "dolu");
    const auto over_a_folder = oturumu_kaydet(home_dir, golden_session);
    ASSERT_FALSE(over_a_folder.has_value());
    EXPECT_EQ(over_a_folder.error().os_code(), EISDIR);
    EXPECT_EQ(slurp(home_path / "kurum-oturum.tmp"), golden("kurum-oturum.json"));
}

TEST_F(SessionFile, SavesOfOneProcessAtOnceEachLeaveAWholeRecord) {
    // Names of different lengths, long enough for writes to interleave.
    std::vector<Oturum> sessions(4, golden_session);
    std::set<std::string> names;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        sessions[i].ad = std::string(20000 * (i + 1), static_cast<char>('a' + i));
        names.insert(sessions[i].ad);
    }
    std::vector<std::string> failures(sessions.size());
    std::vector<std::thread> savers;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        savers.emplace_back([&, i] {
            for (int round = 0; round < 40 && failures[i].empty(); ++round) {
                if (auto saved = oturumu_kaydet(home_dir, sessions[i]); !saved) {
                    failures[i] = saved.error().full_text();
                } else if (const auto loaded = oturumu_yukle(home_dir); !loaded || !names.contains(loaded->ad)) {
                    failures[i] = "no whole record";
                }
            }
        });
    }
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(failures, std::vector<std::string>(sessions.size()));
}

}  // namespace
}  // namespace norvale::kurum
