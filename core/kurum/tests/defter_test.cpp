#include "core/kurum/defter.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "tests/support/children.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::kurum {
namespace {

namespace fs = std::filesystem;

using proto::DefterKaydi;
using Texts = std::vector<std::string>;

DefterKaydi kayit(std::string anahtar, std::string ad, std::uint64_t guncellendi = 0) {
    DefterKaydi k;
    k.anahtar = std::move(anahtar);
    k.ad = std::move(ad);
    k.guncellendi = guncellendi;
    k.yazan = "eski";
    return k;
}

// "anahtar:ad" of each record, in order: which version of which record.
Texts versions(const std::vector<DefterKaydi>& kayitlar) {
    Texts out;
    for (const DefterKaydi& k : kayitlar) out.push_back(k.anahtar + ":" + k.ad);
    return out;
}

struct Save {
    DefterKaydi kayit;
};
struct Delete {
    std::string anahtar;
};
using Edit = std::variant<Save, Delete>;

TEST(DefterEdits, PendingListsAndTheShownBookFollowEachEdit) {
    struct Case {
        std::string name;
        std::vector<DefterKaydi> kayitlar;  // the book before the edits
        std::vector<DefterKaydi> pending;
        Texts deleted;
        std::vector<Edit> edits;
        Texts bekleyen;
        Texts silinen;
        Texts shown;
    };
    const std::vector<Case> cases{
        {"saved twice keeps one pending record, the later",
         {},
         {},
         {},
         {Save{kayit("a", "ilk")}, Save{kayit("b", "öteki")}, Save{kayit("a", "ikinci")}},
         {"a:ikinci", "b:öteki"},
         {},
         {"a:ikinci", "b:öteki"}},
        {"deleting a pending-only record still records its key, once",
         {},
         {},
         {},
         {Save{kayit("a", "yeni")}, Delete{"a"}, Delete{"a"}},
         {},
         {"a"},
         {}},
        {"a deleted server record is hidden, and shows again once saved",
         {kayit("a", "sunucu"), kayit("b", "sunucu")},
         {},
         {},
         {Delete{"a"}, Delete{"b"}, Save{kayit("a", "geri")}},
         {"a:geri"},
         {"b"},
         {"a:geri"}},
        {"a newer server record hides an older pending one; an equal time lets the pending one win",
         {kayit("a", "sunucu", 200), kayit("b", "sunucu", 100)},
         {kayit("a", "yerel", 100), kayit("b", "yerel", 100)},
         {},
         {},
         {"a:yerel", "b:yerel"},
         {},
         {"a:sunucu", "b:yerel"}},
        {"a deleted key that a pending record holds does not hide it",
         {kayit("a", "sunucu")},
         {kayit("a", "yerel")},
         {"a"},
         {},
         {"a:yerel"},
         {"a"},
         {"a:yerel"}},
    };
    for (const Case& c : cases) {
        OrtakDefter defter;
        defter.kayitlar = c.kayitlar;
        defter.bekleyen = c.pending;
        defter.silinen = c.deleted;
        const std::uint64_t before = config::unix_now();
        for (const Edit& edit : c.edits) {
            if (const auto* save = std::get_if<Save>(&edit)) {
                defter_kaydi_yaz(defter, save->kayit, "ayse");
            } else {
                defter_kaydi_sil(defter, std::get<Delete>(edit).anahtar);
            }
        }
        EXPECT_EQ(versions(defter.bekleyen), c.bekleyen) << c.name;
        EXPECT_EQ(defter.silinen, c.silinen) << c.name;
        EXPECT_EQ(versions(defter_listesi(defter)), c.shown) << c.name;
        EXPECT_EQ(defter.kayitlar, c.kayitlar) << c.name;
        if (c.edits.empty()) continue;
        // Every record saved here carries the writer and the time of the save.
        for (const DefterKaydi& saved : defter.bekleyen) {
            EXPECT_EQ(saved.yazan, "ayse") << c.name;
            EXPECT_GE(saved.guncellendi, before) << c.name;
            EXPECT_LE(saved.guncellendi, config::unix_now()) << c.name;
        }
    }
}

DefterKaydi in_group(std::string ad, std::string grup) {
    DefterKaydi k = kayit(ad, ad);
    k.grup = std::move(grup);
    return k;
}

TEST(DefterGroups, NamedGroupsInTurkishOrderThenTheRecordsWithoutOne) {
    struct Case {
        std::string name;
        std::vector<DefterKaydi> kayitlar;
        std::vector<std::pair<std::string, Texts>> groups;  // name, the records' names
    };
    const std::vector<Case> cases{
        {"names that compare equal keep their first appearance; no group comes last",
         {in_group("1", ""), in_group("2", "Lab"), in_group("3", " lab "), in_group("4", "Lab")},
         {{"Lab", {"2", "4"}}, {"lab", {"3"}}, {"", {"1"}}}},
        {"lower-cased the Turkish way, compared as bytes; Unicode blanks trimmed",
         {in_group("1", "Işık"), in_group("2", "Zeytin"), in_group("3", "\u00a0Çay\u3000"), in_group("4", "ilk"),
          in_group("5", "Çay"), in_group("6", " \t")},
         {{"ilk", {"4"}}, {"Zeytin", {"2"}}, {"Çay", {"3", "5"}}, {"Işık", {"1"}}, {"", {"6"}}}},
        {"no records, no groups", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, Texts>> groups;
        for (const DefterGrubu& grup : gruplara_ayir(c.kayitlar)) {
            Texts names;
            for (const DefterKaydi& k : grup.kayitlar) names.push_back(k.ad);
            groups.emplace_back(grup.ad, names);
        }
        EXPECT_EQ(groups, c.groups) << c.name;
    }
    // A record keeps its group as typed.
    EXPECT_EQ(gruplara_ayir(std::vector{in_group("1", " lab ")})[0].kayitlar[0].grup, " lab ");
}

TEST(DefterTags, TypedTagsAreSplitTrimmedAndCutAtTwelve) {
    const std::vector<std::pair<std::string, Texts>> cases{
        {" ofis , yedek ,  , yazıcı;;Lab ", {"ofis", "yedek", "yazıcı", "Lab"}},
        {"\u00a0uzak\u2003;\tev", {"uzak", "ev"}},
        {"", {}},
        {" , ; ", {}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        // The limit counts tags, not pieces.
        {",,,,,,,,,,,,,son", {"son"}},
    };
    for (const auto& [typed, tags] : cases) EXPECT_EQ(etiketleri_ayir(typed), tags) << typed;

    const std::vector<Texts> lists{{}, {"tek"}, {"ofis", "iki kelime", "Çay"}, Texts(12, "x")};
    for (const Texts& tags : lists) EXPECT_EQ(etiketleri_ayir(etiketleri_birlestir(tags)), tags);
    EXPECT_EQ(etiketleri_birlestir(Texts{"ofis", "iki kelime"}), "ofis, iki kelime");
}

TEST(DefterSearch, NameTargetNoteGroupAndTagsAnswerTheKeyTeamAndWriterDoNot) {
    DefterKaydi k;
    k.anahtar = "0123456789abcdef";
    k.ad = "Işıklı Ofis";
    k.hedef = "123 456 789";
    k.not_ = "yazıcının yanında";
    k.etiketler = {"Yedek"};
    k.grup = "Lab";
    k.ekip = "Muhasebe";
    k.yazan = "ayse";
    const std::vector<std::pair<std::string, bool>> cases{
        {"IŞIKLI", true},  // I lower-cases to ı, not i
        {"  ofis ", true},   {"   ", true},     {"", true},
        {"123456789", true},  // the digits of an ID typed in groups
        {"456 789", true},   {"yazıcı", true},  {"lab", true},
        {"YEDEK", true},     {"isikli", false}, {"0123456789abcdef", false},
        {"muhasebe", false}, {"ayse", false},   {"123 457", false},
    };
    for (const auto& [query, found] : cases) EXPECT_EQ(aramayla_eslesir(k, query), found) << query;
}

using DefterFile = norvale::testing::TempHome;

OrtakDefter golden_book() {
    DefterKaydi server{"00112233aabbccdd",
                       "Çağrı'nın \"masası\"",
                       "123 456 789",
                       "iki\nsatır",
                       {"ofis", "yedek"},
                       "Lab",
                       "Destek",
                       200,
                       "ayse"};
    DefterKaydi pending{"k2", "", "10.0.0.7:24318", "", {}, "", "", 0, ""};
    return {std::numeric_limits<std::uint64_t>::max(), {server}, {pending}, {"k3"}, {"Destek", "Ağ"}, 1700000000};
}

std::string record_text(std::string_view anahtar, std::string_view extra = "") {
    return R"({"anahtar": ")" + std::string(anahtar) +
           R"(", "ad": "a", "hedef": "h", "not": "n", "etiketler": ["e"], "grup": "g", "ekip": "k", )" +
           R"("guncellendi": 5)" + std::string(extra) + "}";
}

TEST_F(DefterFile, TheFileIsReadWholeOrAsTheEmptyBook) {
    const DefterKaydi plain{"r", "a", "h", "n", {"e"}, "g", "k", 5, "y"};
    const std::string record = record_text("r", R"(, "yazan": "y")");
    const std::vector<std::pair<std::string, OrtakDefter>> cases{
        {golden("ortak-defter.json"), golden_book()},
        {"{}", {}},
        {R"({"son_esitleme": 9, "surum": 3, "sunucu": {"yeni": [1, {"a": 2}]}})", {3, {}, {}, {}, {}, 9}},
        {R"({"kayitlar": [)" + record_text("r", R"(, "renk": "mavi", "yazan": "y")") + "]}",
         {0, {plain}, {}, {}, {}, 0}},
        {R"([3, [)" + record + R"(], [["r", "a", "h", "n", ["e"], "g", "k", 5, "y"]], ["s"]])",
         {3, {plain}, {plain}, {"s"}, {}, 0}},
        {"[]", {}},
        // A book the reader cannot trust whole reads as the empty one.
        {R"({"kayitlar": [)" + record_text("r") + "]}", {}},
        {R"({"bekleyen": [["r", "a", "h", "n", ["e"], "g", "k", 5]]})", {}},
        {R"({"surum": 1, "surum": 2})", {}},
        {R"({"kayitlar": [)" + record_text("r", R"(, "yazan": "y", "ad": "b")") + "]}", {}},
        {R"({"surum": 1, "eski": 1, "eski": 2})", {}},
        {R"({"kayitlar": [)" + record_text("r", R"(, "yazan": "y", "renk": 1, "renk": 2)") + "]}", {}},
        {R"({"silinen": "s"})", {}},
        {R"({"surum": -1})", {}},
        {R"([1, [], [], [], [], 2, "fazla"])", {}},
        {R"({"surum": 1} x)", {}},
        {"", {}},
    };
    for (const auto& [text, book] : cases) {
        put(defter_yolu(home_dir), text);
        EXPECT_EQ(defteri_yukle(home_dir), book) << text;
    }
    fs::remove(defter_yolu(home_dir));
    EXPECT_EQ(defteri_yukle(home_dir), OrtakDefter{});
}

TEST_F(DefterFile, SavingWritesTheGoldenTextInPlaceAndDeletingRemovesIt) {
    ASSERT_FALSE(fs::exists(home_path));
    defteri_kaydet(home_dir, golden_book());
    EXPECT_EQ(slurp(defter_yolu(home_dir)), golden("ortak-defter.json"));
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(home_path)) names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<fs::path>{"ortak-defter.json"});

    defteri_sil(home_dir);
    EXPECT_FALSE(fs::exists(defter_yolu(home_dir)));
    defteri_sil(home_dir);  // nothing to delete: ignored
    EXPECT_EQ(defteri_yukle(home_dir), OrtakDefter{});
}

TEST_F(DefterFile, AFailedSaveIsLoggedAndLeavesNoFile) {
    // The log is the process's own: the test runs in a child.
    norvale::testing::run_in_children(1, [&](int) {
        // A data directory below a plain file can be created by nobody, root included.
        put(temp_root / "dosya", "");
        const config::DataDir unwritable(temp_root / "dosya" / "home");
        if (!log::open_file(temp_root / "norvale.log", 1 << 20)) return 2;
        defteri_kaydet(unwritable, golden_book());
        const std::string log_text = slurp(temp_root / "norvale.log");
        EXPECT_NE(log_text.find("norvale_core::defter"), std::string::npos) << log_text;
        EXPECT_NE(log_text.find("ortak defter yazılamadı: "), std::string::npos) << log_text;
        EXPECT_EQ(defteri_yukle(unwritable), OrtakDefter{});
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
}

}  // namespace
}  // namespace norvale::kurum
