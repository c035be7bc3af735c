#include "server/bindings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "server/binding_files.hpp"
#include "server/binding_store.hpp"
#include "server/tests/temp_dir.hpp"

namespace norvale::server {
namespace {

using namespace std::chrono_literals;

const auto here = boost::asio::ip::make_address("203.0.113.7");
const auto there = boost::asio::ip::make_address("198.51.100.1");
constexpr Day day = 20000;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A claim that the book says needs storing, stored.
void bind(BindingBook& book, std::string_view id, std::string_view secret, Day today = day,
          const boost::asio::ip::address& source = here, Clock::time_point now = {}) {
    auto claimed = book.claim(id, secret, source, now, today);
    ASSERT_TRUE(claimed) << claimed.error().text();
    ASSERT_TRUE(*claimed) << id << " was bound already";
    book.settle(**claimed, true);
}

std::string refusal(BindingBook& book, std::string_view id, std::string_view secret,
                    const boost::asio::ip::address& source = here, Clock::time_point now = {}) {
    const auto claimed = book.claim(id, secret, source, now, day);
    return claimed ? "" : claimed.error().text();
}

TEST(BindingBook, TheFirstKeyOwnsTheIdAndAnotherKeyIsRefused) {
    BindingBook book(Limits{});
    bind(book, "123456789", "secret-a");
    EXPECT_EQ(refusal(book, "123456789", "secret-b", there), id_taken_text);
    // The owner's next claim has nothing to store.
    EXPECT_EQ(book.claim("123456789", "secret-a", there, {}, day).value(), std::nullopt);
    // Restored after a restart, the binding holds the same way.
    BindingBook restarted(Limits{});
    for (const Binding& binding : book.all()) restarted.restore(binding);
    EXPECT_EQ(refusal(restarted, "123456789", "secret-b"), id_taken_text);
    EXPECT_EQ(refusal(book, "123456789", ""), empty_secret_text);
    EXPECT_EQ(refusal(book, "0123456789", "secret-a"), bad_id_text);
}

TEST(BindingBook, ABindingThatCouldNotBeStoredIsNotKeptAndStopsNewOnesUntilASaveSucceeds) {
    BindingBook book(Limits{});
    bind(book, "100000001", "known");
    auto claimed = book.claim("100000002", "new", here, {}, day);
    ASSERT_TRUE(claimed && *claimed);
    // While it is being stored nobody else gets the ID, nor the device itself twice.
    EXPECT_EQ(refusal(book, "100000002", "other", there), id_taken_text);
    EXPECT_EQ(refusal(book, "100000002", "new"), binding_busy_text);

    book.settle(**claimed, false);
    EXPECT_FALSE(book.find(100000002));
    EXPECT_EQ(refusal(book, "100000002", "new"), not_saving_text);
    EXPECT_EQ(refusal(book, "100000003", "new"), not_saving_text);
    EXPECT_EQ(refusal(book, "100000001", "known"), "");  // known IDs still register
    book.saved(true);
    bind(book, "100000002", "new");
}

TEST(BindingBook, OneAddressBindsSoManyNewIdsAnHour) {
    Limits limits;
    limits.new_bindings_per_address_per_hour = 2;
    BindingBook book(limits);
    const Clock::time_point start{};
    struct Event {
        const char* id;
        const boost::asio::ip::address& source;
        Clock::duration at;
        std::string_view refusal;
    };
    const Event events[] = {
        {"100000001", here, 0min, ""},
        {"100000002", here, 10min, ""},
        {"100000003", here, 20min, new_bindings_full_text},
        {"100000003", there, 20min, ""},  // another address counts apart
        {"100000001", here, 30min, ""},   // a known ID with its key is no new binding
        {"100000004", here, 59min, new_bindings_full_text},
        {"100000004", here, 60min, ""},
    };
    for (const Event& e : events) {
        auto claimed = book.claim(e.id, "s", e.source, start + e.at, day);
        EXPECT_EQ(claimed ? "" : claimed.error().text(), e.refusal) << e.id << " at " << e.at.count();
        if (claimed && *claimed) book.settle(**claimed, true);
    }
}

TEST(BindingBook, ABindingUnusedForTheExpiryDaysSetsItsIdFree) {
    Limits limits;
    limits.binding_expiry_days = 365;
    BindingBook book(limits);
    bind(book, "100000001", "quiet", day);
    bind(book, "100000002", "used", day);
    bind(book, "100000003", "online", day);
    book.hold(100000003);
    ASSERT_EQ(book.claim("100000002", "used", here, {}, day + 100).value(), std::nullopt);
    EXPECT_EQ(book.take_used(), (std::vector<Binding>{*book.find(100000002)}));
    EXPECT_TRUE(book.take_used().empty());

    EXPECT_EQ(book.expire(day + 365), 0u);
    EXPECT_EQ(book.expire(day + 366), 1u);
    EXPECT_FALSE(book.find(100000001));
    bind(book, "100000001", "someone else", day + 366);
    // Held all that time, the online one counts as used every day.
    EXPECT_EQ(book.find(100000003)->last_used, day + 366);
    book.release(100000003, day + 400);
    EXPECT_EQ(book.expire(day + 466), 1u);  // the one used on day 100
    EXPECT_FALSE(book.find(100000002));
    EXPECT_EQ(book.expire(day + 731), 0u);
    EXPECT_EQ(book.expire(day + 732), 1u);  // bound anew on day 366
    EXPECT_EQ(book.expire(day + 766), 1u);  // released on day 400
    EXPECT_EQ(book.size(), 0u);

    // The longest setting keeps every binding.
    limits.binding_expiry_days = std::numeric_limits<std::uint32_t>::max();
    BindingBook forever(limits);
    bind(forever, "100000001", "s", 0);
    EXPECT_EQ(forever.expire(std::numeric_limits<Day>::max()), 0u);
}

TEST(BindingBook, RestoredRecordsReplayInOrder) {
    BindingBook book(Limits{});
    const KeyDigest a = key_digest("a");
    const KeyDigest b = key_digest("b");
    book.restore({100000001, a, day});
    book.restore({100000001, a, day - 5});  // an older record of the same key moves nothing back
    EXPECT_EQ(book.find(100000001)->last_used, day);
    book.restore({100000001, b, day - 3});  // bound anew after it expired
    EXPECT_EQ(book.find(100000001), (Binding{100000001, b, day - 3}));
}

using BindingsFile = testing::TempDirTest;

TEST_F(BindingsFile, KeepsWhichKeyOwnsEachIdPrivately) {
    BindingBook empty(Limits{});
    EXPECT_EQ(load_bindings(dir, day, empty)->journal_records, 0u);
    EXPECT_EQ(empty.size(), 0u);
    const std::vector<Binding> bindings = {{123456789, key_digest("a"), day}, {987654321, key_digest("b"), day - 9}};
    ASSERT_TRUE(save_bindings(dir, bindings));
    BindingBook book(Limits{});
    ASSERT_TRUE(load_bindings(dir, day, book));
    EXPECT_EQ(book.all().size(), 2u);
    EXPECT_EQ(book.find(987654321), bindings[1]);
    struct stat info {};
    ASSERT_EQ(::stat((dir / bindings_file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only digests are stored, never the secrets.
    EXPECT_EQ(read_text(dir / bindings_file).find("\"a\""), std::string::npos);
}

TEST_F(BindingsFile, AFileOfAnEarlierReleaseLoadsWithoutTheIdsNoDeviceCanRegisterNow) {
    const std::string digest = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";  // SHA-256 of "a"
    std::ofstream(dir / bindings_file) << "{\n  \"devices\": [\n"
                                       << "    {\n      \"id\": \"123456789\",\n      \"key_sha256\": \"" << digest
                                       << "\"\n    },\n"
                                       << "    {\n      \"id\": \"0812538896\",\n      \"key_sha256\": \"" << digest
                                       << "\"\n    },\n"
                                       << "    {\n      \"id\": \"7\",\n      \"key_sha256\": \"" << digest
                                       << "\",\n      \"later\": {\"x\": [1, {\"y\": null}]}\n    }\n  ]\n}\n";
    BindingBook book(Limits{});
    const auto loaded = load_bindings(dir, day, book);
    ASSERT_TRUE(loaded) << loaded.error().full_text();
    EXPECT_EQ(loaded->unusable_ids, 2u);
    EXPECT_EQ(book.all(), (std::vector<Binding>{{123456789, key_digest("a"), day}}));
}

TEST_F(BindingsFile, ADamagedFileStopsTheStartInsteadOfFreeingEveryId) {
    const std::string key = std::string(64, '0');
    const std::vector<std::string> contents = {
        "{",
        R"({"devices": [{"id": "12x", "key_sha256": "00"}]})",
        R"({"devices": [{"id": "123456789"}]})",
        R"({"devices": [{"id": "123456789", "id": "123456780", "key_sha256": ")" + key + "\"}]}",
        R"({"devices": [{"id": 123456789, "key_sha256": ")" + key + "\"}]}",
        R"({"devices": [{"id": "123456789", "key_sha256": ")" + key + R"(", "last_used": "2026-02-30"}]})",
        R"({"devices": {}})",
        "[]",
        "\xEF\xBB\xBF{}",
    };
    for (const std::string& content : contents) {
        std::ofstream(dir / bindings_file) << content;
        BindingBook book(Limits{});
        const auto loaded = load_bindings(dir, day, book);
        ASSERT_FALSE(loaded) << content;
        EXPECT_NE(loaded.error().full_text().find(bindings_file), std::string::npos);
    }
}

TEST_F(BindingsFile, TheJournalKeepsWhatFollowsAndDropsATornLastRecord) {
    const LoadedBindings none;
    const std::vector<Binding> first = {{100000001, key_digest("a"), day}, {100000002, key_digest("b"), day}};
    ASSERT_TRUE(Journal(dir, none).append(first));
    // A crash in the middle of the next append.
    const std::string whole = read_text(dir / journal_file);
    std::ofstream(dir / journal_file, std::ios::app) << whole.substr(0, 30);

    BindingBook book(Limits{});
    const auto loaded = load_bindings(dir, day, book);
    ASSERT_TRUE(loaded) << loaded.error().full_text();
    EXPECT_EQ(loaded->journal_records, 2u);
    EXPECT_EQ(loaded->torn_bytes, 30u);
    EXPECT_EQ(book.all(), first);
    // The torn record is cut off before anything follows it.
    const Binding later{100000003, key_digest("c"), day};
    ASSERT_TRUE(Journal(dir, *loaded).append(std::span(&later, 1)));
    BindingBook again(Limits{});
    const auto reloaded = load_bindings(dir, day, again);
    EXPECT_EQ(reloaded->journal_records, 3u);
    EXPECT_EQ(reloaded->torn_bytes, 0u);
    EXPECT_EQ(again.size(), 3u);
}

class Store : public testing::TempDirTest {
protected:
    std::unique_ptr<BindingStore> open(Day today = day) {
        auto store = BindingStore::open(dir, options, today);
        if (!store) throw std::runtime_error(store.error().full_text());
        return std::move(*store);
    }
    BindingStore::Options options{.limits = {}, .fold_after = 3};
};

TEST_F(Store, ANewBindingIsOnTheDiskBeforeItsClaimSucceeds) {
    auto store = open();
    ASSERT_TRUE(store->claim("100000001", "a", here, {}, day));
    // Read back while the first store still runs, as after a crash of it.
    const auto restarted = open();
    EXPECT_EQ(restarted->find(100000001), (Binding{100000001, key_digest("a"), day}));
    EXPECT_EQ(restarted->claim("100000001", "b", there, {}, day).error().text(), id_taken_text);
}

TEST_F(Store, UsesAreJournaledAndTheJournalIsFoldedIntoTheWholeSet) {
    auto store = open();
    for (const char* id : {"100000001", "100000002"}) ASSERT_TRUE(store->claim(id, "s", here, {}, day));
    ASSERT_TRUE(store->claim("100000001", "s", here, {}, day + 7));  // a use on a later day
    store->maintain({}, day + 7);
    EXPECT_TRUE(read_text(dir / journal_file).empty());  // two bindings and a use made three records
    EXPECT_NE(read_text(dir / bindings_file).find("100000002"), std::string::npos);

    ASSERT_TRUE(store->claim("100000002", "s", here, {}, day + 8));
    store->maintain({}, day + 8);
    const auto restarted = open(day + 8);
    EXPECT_EQ(restarted->size(), 2u);
    EXPECT_EQ(restarted->find(100000001)->last_used, day + 7);
    EXPECT_EQ(restarted->find(100000002)->last_used, day + 8);
}

TEST_F(Store, ExpiredBindingsStayFreeAfterARestart) {
    options.limits.binding_expiry_days = 10;
    auto store = open();
    ASSERT_TRUE(store->claim("100000001", "s", here, {}, day));
    ASSERT_TRUE(store->claim("100000002", "s", here, {}, day));
    ASSERT_TRUE(store->claim("100000002", "s", here, {}, day + 5));
    store->maintain({}, day + 12);
    EXPECT_FALSE(store->find(100000001));
    const auto restarted = open(day + 12);
    EXPECT_FALSE(restarted->find(100000001));
    EXPECT_TRUE(restarted->find(100000002));
    EXPECT_TRUE(restarted->claim("100000001", "someone else", there, {}, day + 12));
}

}  // namespace
}  // namespace norvale::server
