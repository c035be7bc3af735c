#include "core/kurum/destek_anahtari.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "tests/support/children.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::kurum {
namespace {

namespace fs = std::filesystem;

using SupportKey = norvale::testing::TempHome;

const DestekAnahtar golden_key{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
                               {"seri-1", "Çağrı \"2\""},
                               std::numeric_limits<std::uint64_t>::max()};

// The process-wide key is never emptied, so each test of loads and updates
// runs in a process of its own that starts without one.
void in_fresh_process(const std::function<void()>& body) {
    norvale::testing::run_in_children(1, [&](int) {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
}

std::string repeated(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

std::string key_file_text(std::string_view pubkey, std::string_view iptal_items, std::uint64_t guncellendi) {
    return "{\n  \"pubkey\": \"" + std::string(pubkey) + "\",\n  \"iptal\": " + std::string(iptal_items) +
           ",\n  \"guncellendi\": " + std::to_string(guncellendi) + "\n}";
}

TEST_F(SupportKey, TheRecordIsWrittenAndReadInTheGoldenLayout) {
    EXPECT_EQ(json::write(golden_key), golden("kurum-anahtar.json"));
    EXPECT_EQ(destek_anahtarini_oku(golden("kurum-anahtar.json")), golden_key);
}

TEST_F(SupportKey, TheReaderTakesWhatIsMissingAsEmptyAndRejectsAFileItCannotTrustWhole) {
    const std::string pk(64, 'a');
    const std::vector<std::pair<std::string, std::optional<DestekAnahtar>>> cases{
        {R"({"pubkey": ")" + pk + R"(", "iptal": ["s"], "guncellendi": 7})", DestekAnahtar{pk, {"s"}, 7}},
        {R"({"pubkey": ")" + pk + R"("})", DestekAnahtar{pk, {}, 0}},
        {R"({"guncellendi": 7, "iptal": ["s"], "pubkey": ")" + pk + R"("})", DestekAnahtar{pk, {"s"}, 7}},
        {R"({"pubkey": ")" + pk + R"(", "sunucu": {"yeni": [1, 2]}})", DestekAnahtar{pk, {}, 0}},
        {R"([")" + pk + R"(", ["s"], 7])", DestekAnahtar{pk, {"s"}, 7}},
        {R"([")" + pk + R"("])", DestekAnahtar{pk, {}, 0}},
        {" \n{\"pubkey\": \"" + pk + "\"}\r\n\t ", DestekAnahtar{pk, {}, 0}},
        // A record without a key is no key, whatever else it holds.
        {R"({"iptal": ["s"], "guncellendi": 7})", std::nullopt},
        {R"({"pubkey": "", "iptal": ["s"]})", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        // Unusable files.
        {R"({"pubkey": ")" + pk + R"(", "pubkey": ")" + pk + R"("})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "iptal": ["s"], "iptal": []})", std::nullopt},
        {R"({"pubkey": 12})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "iptal": "s"})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "iptal": [1]})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "guncellendi": -1})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "guncellendi": "7"})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(", "guncellendi": 1.5})", std::nullopt},
        {R"([")" + pk + R"(", [], 7, "fazla"])", std::nullopt},
        {R"({"pubkey": ")" + pk + R"("} x)", std::nullopt},
        {R"({"pubkey": ")" + pk + R"("}{})", std::nullopt},
        {R"({"pubkey": ")" + pk + R"(")", std::nullopt},
        {"\xEF\xBB\xBF{\"pubkey\": \"" + pk + "\"}", std::nullopt},
        {"\"" + pk + "\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(destek_anahtarini_oku(text), expected) << text;
    }
}

TEST_F(SupportKey, TheFirstUsableLoadIsKeptForTheProcess) {
    in_fresh_process([&] {
        EXPECT_EQ(destek_anahtarini_yukle(home_dir), std::nullopt);
        put(destek_anahtari_yolu(home_dir), R"({"pubkey": "", "iptal": ["s"]})");
        EXPECT_EQ(destek_anahtarini_yukle(home_dir), std::nullopt);
        put(destek_anahtari_yolu(home_dir), R"({"pubkey": "ab", "pubkey": "ab"})");
        EXPECT_EQ(destek_anahtarini_yukle(home_dir), std::nullopt);

        put(destek_anahtari_yolu(home_dir), golden("kurum-anahtar.json"));
        EXPECT_EQ(destek_anahtarini_yukle(home_dir), golden_key);
        // Later loads answer from the process's copy, not from the file.
        fs::remove(destek_anahtari_yolu(home_dir));
        EXPECT_EQ(destek_anahtarini_yukle(home_dir), golden_key);
    });
}

TEST_F(SupportKey, AnUpdateReplacesTheFileWholeAndTheKeptKey) {
    in_fresh_process([&] {
        put(destek_anahtari_yolu(home_dir), golden("kurum-anahtar.json"));
        ASSERT_EQ(destek_anahtarini_yukle(home_dir), golden_key);

        std::vector<std::uint8_t> bytes(32);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 8 + 7);
        const std::uint64_t before = config::unix_now();
        destek_anahtarini_guncelle(home_dir, bytes, {});
        const std::uint64_t after = config::unix_now();

        const auto loaded = destek_anahtarini_yukle(home_dir);
        ASSERT_TRUE(loaded.has_value());
        const std::string hex = "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff";
        EXPECT_EQ(loaded->pubkey, hex);
        EXPECT_TRUE(loaded->iptal.empty());
        EXPECT_GE(loaded->guncellendi, before);
        EXPECT_LE(loaded->guncellendi, after);
        EXPECT_EQ(slurp(destek_anahtari_yolu(home_dir)), key_file_text(hex, "[]", loaded->guncellendi));
        // Renamed into place: no temporary file is left beside it.
        std::set<fs::path> names;
        for (const auto& entry : fs::directory_iterator(home_path)) names.insert(entry.path().filename());
        EXPECT_EQ(names, std::set<fs::path>{"kurum-anahtar.json"});

        // Every push is stored, also the same key again with other serials.
        destek_anahtarini_guncelle(home_dir, bytes, {"s-9"});
        EXPECT_EQ(destek_anahtarini_yukle(home_dir)->iptal, std::vector<std::string>{"s-9"});
        EXPECT_EQ(destek_anahtarini_oku(slurp(destek_anahtari_yolu(home_dir)))->iptal, std::vector<std::string>{"s-9"});
    });
}

TEST_F(SupportKey, AnUpdateCreatesTheDataDirectory) {
    in_fresh_process([&] {
        ASSERT_FALSE(fs::exists(home_path));
        destek_anahtarini_guncelle(home_dir, std::vector<std::uint8_t>(32, 0xab), {"a", "b"});
        const auto stored = destek_anahtarini_oku(slurp(destek_anahtari_yolu(home_dir)));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->pubkey, repeated("ab", 32));
        EXPECT_EQ(stored->iptal, (std::vector<std::string>{"a", "b"}));
    });
}

TEST_F(SupportKey, AFailedWriteIsLoggedAndTheKeyIsStillHeld) {
    in_fresh_process([&] {
        // A data directory below a plain file can be created by nobody, root included.
        put(temp_root / "dosya", "");
        const config::DataDir unwritable(temp_root / "dosya" / "home");
        ASSERT_TRUE(log::open_file(temp_root / "norvale.log", 1 << 20).has_value());

        destek_anahtarini_guncelle(unwritable, std::vector<std::uint8_t>(32, 1), {"s"});

        const auto held = destek_anahtarini_yukle(unwritable);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->pubkey, repeated("01", 32));
        EXPECT_EQ(held->iptal, std::vector<std::string>{"s"});
        const std::string log_text = slurp(temp_root / "norvale.log");
        EXPECT_NE(log_text.find("kurum anahtarı yazılamadı: "), std::string::npos) << log_text;
        EXPECT_NE(log_text.find("norvale_core::kurum"), std::string::npos) << log_text;
    });
}

}  // namespace
}  // namespace norvale::kurum
