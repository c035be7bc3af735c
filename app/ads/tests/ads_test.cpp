// The feed thread's cycle against a real local web server: each document
// checked through what it publishes and which requests the server saw.
#include "app/ads/ads.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/https_server.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace norvale::ads {
namespace {

using norvale::testing::TestWebServer;

void append_to(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A PNG of one colour.
std::string png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba = {255, 0, 0, 128}) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    std::string out;
    stbi_write_png_to_func(append_to, &out, static_cast<int>(width), static_cast<int>(height), 4, pixels.data(),
                           static_cast<int>(width * 4));
    return out;
}

class AdsFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 12; ++i) server.serve("/p" + std::to_string(i) + ".png", {.body = png(4, 2)});
        server.serve("/missing.png", {.status = 404});
        server.serve("/bad.png", {.body = "not a picture"});
    }
    FeedSource source() { return {server.http_url("/api/reklam/norvale"), {"Norvale/0.3.1", server.ca_bundle()}}; }
    std::string picture(int i) { return server.http_url("/p" + std::to_string(i) + ".png"); }
    std::string entry(std::uint64_t id, const std::string& resim, const std::string& link = "https://l/") {
        return R"({"id":)" + std::to_string(id) + R"(,"baslik":"t","resim":")" + resim + R"(","link":")" + link +
               R"("})";
    }
    std::string feed(const std::vector<std::string>& entries, const std::string& before = "") {
        std::string list;
        for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
        return R"({"aktif":true,)" + before + R"("reklamlar":[)" + list + "]}";
    }
    // A shared record as an earlier cycle left it: one announcement, 77 s.
    static std::shared_ptr<AdsShared> earlier() {
        auto shared = std::make_shared<AdsShared>();
        shared->ads = {std::make_shared<const LoadedAd>(LoadedAd{"eski", "https://eski/", {}, 999})};
        shared->interval = 77;
        shared->generation = 5;
        return shared;
    }

    TestWebServer server;
    int repaints = 0;
};

struct DocumentCase {
    std::string name;
    std::string document;
    bool fails = false;  // the earlier state stays
    std::vector<std::uint64_t> ids{};
    std::uint64_t interval = 0;
    std::vector<int> pictures{};  // the pictures asked for after the feed, in order
};

TEST_F(AdsFeedTest, EachDocumentPublishesWhatItMayShow) {
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(entry(i, i == 3 ? "ftp://x/p.png" : picture(i)));
    const std::string padded = R"({"aktif":true,"donus_saniye":10,"x":")";
    const std::vector<DocumentCase> cases = {
        {"only aktif", R"({"aktif":true})", false, {}, 3},
        {"aktif false with entries",
         R"({"aktif":false,"donus_saniye":50,"reklamlar":[)" + entry(1, picture(1)) + "]}",
         false,
         {},
         0},
        {"aktif false with a broken entry", R"({"aktif":false,"reklamlar":[{"id":1}]})", true},
        {"aktif missing", R"({"donus_saniye":5,"reklamlar":[]})", true},
        {"interval 0", R"({"aktif":true,"donus_saniye":0})", false, {}, 3},
        {"interval 2", R"({"aktif":true,"donus_saniye":2})", false, {}, 3},
        {"interval 121", R"({"aktif":true,"donus_saniye":121})", false, {}, 120},
        {"interval 100000", R"({"aktif":true,"donus_saniye":100000})", false, {}, 120},
        {"interval 1.5", R"({"aktif":true,"donus_saniye":1.5})", true},
        {"interval -1", R"({"aktif":true,"donus_saniye":-1})", true},
        {"interval null", R"({"aktif":true,"donus_saniye":null})", true},
        {"no baslik", feed({R"({"resim":")" + picture(4) + R"(","link":"http://l","id":4})"}), false, {4}, 3, {4}},
        {"no resim", feed({R"({"id":4,"link":"http://l"})"}), true},
        {"no id", feed({R"({"resim":"http://x","link":"http://l"})"}), true},
        {"prefixes",
         feed({entry(1, "ftp://x/p1.png"), entry(2, picture(2), "HTTPS://l/"), entry(3, ""),
               entry(4, picture(4), "http://l/")}),
         false,
         {4},
         3,
         {4}},
        {"twelve entries", feed(twelve), false, {1, 2, 4, 5, 6, 7, 8, 9, 10}, 3, {1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"failed pictures",
         feed({entry(1, server.http_url("/missing.png")), entry(2, server.http_url("/bad.png")), entry(3, picture(3))}),
         false,
         {3},
         3,
         {-1, -2, 3}},
        {"300,000 bytes", R"({"aktif":true,"x":")" + std::string(300'000, 'a') + "\"}", true},
        {"1,000 bytes and spaces",
         padded + std::string(1000 - padded.size() - 2, 'a') + "\"}" + std::string(500'000, ' '),
         false,
         {},
         10},
        {"array form", R"([true, 5, [[7, "t", ")" + picture(7) + R"(", "http://l"]]])", false, {7}, 5, {7}},
        {"array without aktif", "[]", true},
        {"entry array without link", R"([true, 5, [[7, "t", ")" + picture(7) + R"("]]])", true},
        {"surplus values", "[true, 5, [], 1]", true},
        {"repeated key", R"({"aktif":true,"aktif":false})", true},
        {"text after the value", R"({"aktif":true} x)", true},
    };
    for (const auto& c : cases) {
        server.serve("/api/reklam/norvale", {.body = c.document});
        const std::size_t before = server.requests().size();
        auto shared = earlier();
        run_ads_cycle(source(), *shared, [this] { ++repaints; });
        std::vector<std::uint64_t> ids;
        for (const auto& ad : shared->ads) ids.push_back(ad->id);
        EXPECT_EQ(ids, c.fails ? std::vector<std::uint64_t>{999} : c.ids) << c.name;
        EXPECT_EQ(shared->interval, c.fails ? 77 : c.interval) << c.name;
        EXPECT_EQ(shared->generation, c.fails ? 5U : 6U) << c.name;
        std::vector<std::string> asked;
        const auto seen = server.requests();
        for (std::size_t i = before + 1; i < seen.size(); ++i) asked.push_back(seen[i].path);
        std::vector<std::string> expected;
        for (int p : c.pictures) {
            expected.push_back(p == -1 ? "/missing.png" : p == -2 ? "/bad.png" : "/p" + std::to_string(p) + ".png");
        }
        EXPECT_EQ(seen.at(before).path, "/api/reklam/norvale") << c.name;
        EXPECT_EQ(asked, expected) << c.name;
    }
}

TEST_F(AdsFeedTest, PicturesAreScaledToTheWidthAndPremultiplied) {
    server.serve("/wide.png", {.body = png(3000, 1000)});
    server.serve("/exact.png", {.body = png(1600, 100)});
    server.serve("/api/reklam/norvale",
                 {.body = feed({entry(1, server.http_url("/wide.png")), entry(2, server.http_url("/exact.png"))})});
    AdsShared shared;
    run_ads_cycle(source(), shared, {});
    ASSERT_EQ(shared.ads.size(), 2U);
    EXPECT_EQ(shared.ads[0]->picture.width, 1599U);
    EXPECT_EQ(shared.ads[0]->picture.height, 533U);
    EXPECT_EQ(shared.ads[1]->picture.width, 1600U);
    EXPECT_EQ(shared.ads[1]->picture.height, 100U);
    const auto& p = shared.ads[1]->picture.rgba;
    EXPECT_EQ((std::vector<std::uint8_t>(p.begin(), p.begin() + 4)), (std::vector<std::uint8_t>{128, 0, 0, 128}));
}

TEST_F(AdsFeedTest, OnlyAChangeTheBannerShowsIsPublished) {
    const auto serve = [&](const std::string& title, const std::string& link) {
        server.serve("/api/reklam/norvale", {.body = feed({R"({"id":1,"baslik":")" + title + R"(","resim":")" +
                                                           picture(1) + R"(","link":")" + link + R"("})"})});
    };
    AdsShared shared;
    const Repaint repaint = [this] { ++repaints; };
    serve("a", "https://l/");
    run_ads_cycle(source(), shared, repaint);
    serve("b", "https://l/");
    run_ads_cycle(source(), shared, repaint);
    EXPECT_EQ(shared.generation, 1U);
    EXPECT_EQ(shared.ads.at(0)->baslik, "a") << "a new title alone is not published";
    serve("b", "https://m/");
    run_ads_cycle(source(), shared, repaint);
    EXPECT_EQ(shared.generation, 2U);
    EXPECT_EQ(shared.ads.at(0)->baslik, "b");
    EXPECT_EQ(repaints, 2);
}

TEST(ShownSize, WiderThan1600ShrinksByTheFeedsArithmetic) {
    const std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>>
        cases = {
            {{1600, 5000}, {1600, 5000}},
            {{3200, 1000}, {1600, 500}},
            {{3000, 1000}, {1599, 533}},
            {{8192, 3}, {1, 1}},  // H rounds down to 0, so the factor is 0 and each side stays at 1
        };
    for (const auto& [size, shown] : cases) EXPECT_EQ(shown_size(size.first, size.second), shown) << size.first;
}

}  // namespace
}  // namespace norvale::ads
