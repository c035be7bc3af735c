// The file window's rules over its plain state: sizes, order, filters, the
// transfer requests, the buttons' enabling and the queue panel's texts.
#include "app/viewer_ui/file_rules.hpp"

#include <gtest/gtest.h>

namespace norvale::viewer_ui {
namespace {

using kuyruk::OgeDurumu;

LocalEntry local(std::string name, bool is_dir = false, std::uint64_t size = 0, std::uint64_t modified = 0) {
    LocalEntry entry{.name = name, .folded = folded_name(name), .path = "/yerel/" + name};
    entry.size = size;
    entry.modified = modified;
    entry.is_dir = is_dir;
    return entry;
}

std::vector<std::string> shown_names(const DosyalarUi& files) {
    std::vector<std::string> names;
    for (const std::size_t i : visible_local_indices(files)) names.push_back(files.local_entries[i].name);
    return names;
}

void hold_listing(DosyalarUi& files, std::string path, std::vector<proto::DirEntry> entries, bool writable = true) {
    proto::host_msg::DirListing listing;
    listing.path = std::move(path);
    listing.entries = std::move(entries);
    listing.writable = writable;
    files.remote_folded = folded_names(listing);
    files.remote_listing = std::move(listing);
}

TEST(FileSizes, BytesBelowAKilobyteThenOneDecimalUpToTerabytes) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{{0, "0 B"},          {1023, "1023 B"},
                                                                   {1024, "1.0 KB"},    {1048575, "1024.0 KB"},
                                                                   {1572864, "1.5 MB"}, {1ULL << 50, "1024.0 TB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(FileOrder, FoldersFirstThenTheKeyStablyInBothDirections) {
    struct Case {
        std::uint8_t key;
        bool descending;
        std::vector<std::string> order;
    };
    DosyalarUi files;
    files.local_entries = {local("b.txt", false, 5, 30), local("A.txt", false, 9, 10), local("zeta", true, 0, 5),
                           local("a.txt", false, 1, 20), local("a", false, 9, 10),     local("alfa", true, 0, 50)};
    const std::vector<Case> cases{
        // a.txt and A.txt fold equal and keep the listing's order either way;
        // "a" goes before "a.txt" as its prefix.
        {0, false, {"alfa", "zeta", "a", "A.txt", "a.txt", "b.txt"}},
        {0, true, {"zeta", "alfa", "b.txt", "A.txt", "a.txt", "a"}},
        {1, false, {"zeta", "alfa", "a.txt", "b.txt", "A.txt", "a"}},
        {2, true, {"alfa", "zeta", "b.txt", "a.txt", "A.txt", "a"}},
        {7, false, {"zeta", "alfa", "A.txt", "a", "a.txt", "b.txt"}},  // an unknown key orders by date
    };
    for (const auto& c : cases) {
        files.sort_key = c.key;
        files.sort_descending = c.descending;
        EXPECT_EQ(shown_names(files), c.order) << int(c.key) << c.descending;
    }
}

TEST(FileFilters, TheSearchIsFoldedByTheDefaultRulesAndNotTrimmed) {
    DosyalarUi files;
    files.local_entries = {local("IMG.JPG"), local("my file"), local("ımza")};
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {"IMG.JPG", "my file", "ımza"}},
        {"i", {"IMG.JPG", "my file"}},  // the I of IMG folds to i
        {"ı", {"ımza"}},                // the dotless ı matches no I
        {"my ", {"my file"}},
        {"file ", {}},  // a trailing blank stays part of the search
    };
    for (const auto& [search, names] : cases) {
        files.local_search = search;
        EXPECT_EQ(shown_names(files), names) << search;
    }
}

TEST(FileFilters, TheRemotePaneHidesPartialFilesAndSortsByItsCachedNames) {
    DosyalarUi files;
    EXPECT_TRUE(visible_remote_indices(files).empty());
    hold_listing(files, "/k",
                 {{"b", 1, false, 0},
                  {"x.norvale-parca", 1, false, 0},
                  {"A", 1, false, 0},
                  {".norvale-parca", 0, true, 0},
                  {"d", 0, true, 0}});
    EXPECT_EQ(visible_remote_indices(files), (std::vector<std::size_t>{4, 2, 0}));
    files.remote_search = "a";
    EXPECT_EQ(visible_remote_indices(files), (std::vector<std::size_t>{2}));
}

TEST(FileRequests, ADownloadTakesTheSelectedListedNamesEvenHiddenAndJoinsWithASlash) {
    DosyalarUi files;
    files.local_folder = "/indirilen";
    files.remote_selection = {"klasor"};
    EXPECT_FALSE(request_download(files));  // no listing: nothing, the selection stays
    EXPECT_EQ(files.remote_selection.size(), 1U);

    hold_listing(files, "C:\\Users", {{"a.txt", 3, false, 0}, {"klasor", 0, true, 0}});
    files.remote_search = "zzz";  // hides both; they still go
    files.remote_selection = {"yok", "klasor", "a.txt"};
    const auto download = request_download(files);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->hedef, "/indirilen");
    EXPECT_EQ(download->ogeler, (std::vector<kuyruk::UzakOge>{{"C:\\Users/klasor", true, "klasor"},
                                                              {"C:\\Users/a.txt", false, "a.txt"}}));
    EXPECT_TRUE(files.remote_selection.empty());

    files.remote_selection = {"yok"};
    EXPECT_FALSE(request_download(files));
    EXPECT_EQ(files.remote_selection, std::vector<std::string>{"yok"});
}

TEST(FileRequests, AnUploadNeedsAnOpenWritableFolderAndSendsTheEntriesRawPaths) {
    struct Case {
        std::string path;
        bool writable;
        bool listed;
        bool sent;
    };
    for (const auto& c : std::vector<Case>{{"", true, true, false},
                                           {"/k", false, true, false},
                                           {"/k", true, false, false},
                                           {"/k", true, true, true}}) {
        DosyalarUi files;
        files.local_entries = {local("a"), local("b")};
        files.local_entries[1].path = "/yerel/b\xff";  // a name that is not UTF-8 keeps its bytes
        if (c.listed) hold_listing(files, c.path, {}, c.writable);
        files.local_selection = {"b", "yok"};
        EXPECT_EQ(upload_enabled(files), c.listed && c.writable) << c.path;
        const auto upload = request_upload(files);
        EXPECT_EQ(upload.has_value(), c.sent) << c.path << c.writable << c.listed;
        if (!upload) {
            EXPECT_EQ(files.local_selection.size(), 2U);
            continue;
        }
        EXPECT_EQ(upload->yollar, std::vector<std::string>{"/yerel/b\xff"});
        EXPECT_EQ(upload->hedef, "/k");
        EXPECT_TRUE(files.local_selection.empty());
    }
}

TEST(FileToolbar, SortLabelsToggleTheDirectionOrPickAKeyAscending) {
    DosyalarUi files;
    choose_sort_key(files, 1);
    EXPECT_EQ(sort_order(files).key, 1);
    EXPECT_FALSE(files.sort_descending);
    choose_sort_key(files, 1);
    EXPECT_TRUE(files.sort_descending);
    choose_sort_key(files, 0);
    EXPECT_EQ(files.sort_key, 0);
    EXPECT_FALSE(files.sort_descending);
}

TEST(FileToolbar, RemoteActionsNeedOneSelectedNameInAWritableFolder) {
    DosyalarUi files;
    files.remote_selection = {"a"};
    EXPECT_FALSE(single_remote_action_enabled(files));  // no listing
    hold_listing(files, "/k", {{"a", 1, false, 0}, {"b", 1, false, 0}});
    files.remote_search = "b";  // a hidden selection still counts
    EXPECT_TRUE(single_remote_action_enabled(files));
    files.remote_selection = {"a", "b"};
    EXPECT_FALSE(single_remote_action_enabled(files));
    EXPECT_TRUE(remote_writable(files));
    files.remote_listing->writable = false;
    files.remote_selection = {"a"};
    EXPECT_FALSE(single_remote_action_enabled(files));
    for (const auto& [available, width] : std::vector<std::pair<float, float>>{{300, 90}, {400, 150}, {600, 240}}) {
        EXPECT_EQ(remote_search_width(available), width) << available;
    }
}

TEST(FileToolbar, TheLocalParentIsTheFolderAboveAndTheRootHasNone) {
    const std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> cases{
        {"/", std::nullopt}, {"/ev", "/"}, {"/ev/indirilen/", "/ev"}, {"/ev/./a/../b", "/ev"}};
    for (const auto& [folder, parent] : cases) EXPECT_EQ(local_parent(folder), parent) << folder;
}

TEST(FileDialogs, BlankNamesSendNothingAndOthersGoTrimmed) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\u00a0\u3000\t", std::nullopt},  // Unicode white space too
        {"  yeni klasör ", "yeni klasör"},
    };
    for (const auto& [typed, sent] : cases) EXPECT_EQ(name_to_send(typed), sent) << typed;
}

kuyruk::KuyrukOgesi item(OgeDurumu state, bool upload = false) {
    kuyruk::KuyrukOgesi made;
    made.durum = state;
    made.giden = upload;
    return made;
}

TEST(QueuePanel, AmountsRateAndRemainingTimeWithDashesWhereNothingIsKnown) {
    kuyruk::KuyrukOzeti queue;
    queue.ogeler = {item(OgeDurumu::Bekliyor)};
    queue.ogeler[0].klasor = true;
    // Folders only: nothing counted, no rate, no time; "kalan" stays.
    EXPECT_EQ(queue_amounts(queue), "0 B / 0 B  \u00b7  \u2014  \u00b7  kalan \u2014");
    EXPECT_EQ(queue_fraction(queue), 0.0F);
    EXPECT_EQ(item_status(queue.ogeler[0]), "klasör");
    queue.toplam = 2048;
    queue.aktarilan = 1024;
    queue.hiz = 1536.9;
    queue.eta = 65;
    EXPECT_EQ(queue_amounts(queue), "1.0 KB / 2.0 KB  \u00b7  1.5 KB/sn  \u00b7  kalan 1 dk 5 sn");
    EXPECT_EQ(queue_fraction(queue), 0.5F);
    EXPECT_EQ(rate_text(0.99), "\u2014");
}

TEST(QueuePanel, EachStateHasItsGlyphColourAndStatus) {
    struct Case {
        OgeDurumu state;
        bool upload;
        StateGlyph glyph;
        std::string status;
    };
    using brand::Brand;
    const std::vector<Case> cases{
        {OgeDurumu::Bekliyor, false, {"\u2193", &Brand::primary}, "bekliyor"},
        {OgeDurumu::Suruyor, true, {"\u2191", &Brand::primary}, "sürüyor"},
        {OgeDurumu::Soruluyor, false, {"?", &Brand::warning}, "soruluyor"},
        {OgeDurumu::Duraklatildi, false, {"\u0965", &Brand::warning}, "duraklatıldı"},
        {OgeDurumu::Bitti, false, {"\u2713", &Brand::success}, "bitti"},
        {OgeDurumu::Atlandi, false, {"\u2013", &Brand::label}, "atlandı"},
        {OgeDurumu::Hata, false, {"!", &Brand::error}, "Klasör ya da dosya bulunamadı"},
        {static_cast<OgeDurumu>(9), true, {"\u2191", &Brand::primary}, "bekliyor"},
    };
    for (const auto& c : cases) {
        auto shown = item(c.state, c.upload);
        shown.mesaj = "Klasör ya da dosya bulunamadı";
        EXPECT_EQ(state_glyph(shown), c.glyph) << int(c.state);
        EXPECT_EQ(item_status(shown), c.status) << int(c.state);
    }
    auto sized = item(OgeDurumu::Suruyor);
    sized.boyut = 2048;
    sized.aktarilan = 1024;
    EXPECT_EQ(item_status(sized), "1.0 KB / 2.0 KB");
}

}  // namespace
}  // namespace norvale::viewer_ui
